// Throughput of the content checks over whole, sound files held in memory
// (the verified case, where every byte is read and checked), in bytes of
// file data per second. The pictures are made once by ImageMagick (and
// jpegtran, for restart markers) from a seeded plasma fractal of 12
// megapixels, a phone camera's size: blurred a little, which compresses
// like a smooth photograph (1.7 bits a pixel at quality 92), and as it is,
// which is full of fine detail (2.6 bits a pixel), as a sharp one.
// The ZIP and PDF files come from the tests' sample writer, made large.
// The "candidates" cases check one file over and over with one scratch lent
// to every check, as the fragment search checks the candidates of one file.
#include "content/CheckContent.h"
#include "content/CheckScratch.h"
#include "tests/support/FatImage.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using namespace kestrine;
using namespace kestrine::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Load(const std::filesystem::path& path)
{
    const std::string text = ReadWholeFile(path);
    return Bytes(text.begin(), text.end());
}

// The benchmark's files by name, made on first use.
const Bytes& File(const std::string& name)
{
    static TempDir dir;
    static std::map<std::string, Bytes> files;
    if (auto found = files.find(name); found != files.end())
        return found->second;
    const auto detailed = (dir.Path() / "detailed.miff").string();
    const auto plasma = (dir.Path() / "plasma.miff").string();
    if (files.empty()) {
        RunTool({"convert", "-seed", "3", "-size", "4000x3000", "plasma:fractal", detailed});
        RunTool({"convert", detailed, "-blur", "0x1", plasma});
    }
    const auto path = dir.Path() / name;
    if (name == "detailed.jpg")
        RunTool({"convert", detailed, "-quality", "92", path.string()});
    else if (name == "baseline.jpg")
        RunTool({"convert", plasma, "-quality", "92", path.string()});
    else if (name == "progressive.jpg")
        RunTool({"convert", plasma, "-quality", "92", "-interlace", "Plane", path.string()});
    else if (name == "restart.jpg")
        RunTool({"jpegtran", "-restart", "1", "-outfile", path.string(), (dir.Path() / "baseline.jpg").string()});
    else if (name == "rgb.png")
        RunTool({"convert", plasma, "-depth", "8", path.string()});
    else if (name == "picture.gif")
        RunTool({"convert", plasma, "-resize", "50%", path.string()});
    else if (name == "large.zip" || name == "large.pdf") {
        // 64 MiB of deflated text and stored noise; 2000 pages of deflated streams.
        if (!std::filesystem::exists(path))
            RunTool({"python3", KESTRINE_SOURCE_DIR "/tests/content/make-samples.py", "--large", dir.Path().string()});
    } else if (name == "text.txt") {
        std::string text;
        while (text.size() < (64u << 20))
            text += "Grüße aus Köln — line " + std::to_string(text.size()) + " of a long log file\n";
        return files[name] = Bytes(text.begin(), text.end());
    }
    return files[name] = Load(path);
}

void BM_Check(benchmark::State& state, const std::string& name, bool candidates = false)
{
    if (name == "restart.jpg")
        File("baseline.jpg");
    const Bytes& file = File(name);
    CheckScratch scratch;
    CheckBudget budget;
    if (candidates)
        budget.Scratch = &scratch;
    for (auto _ : state) {
        MemorySource source(file);
        budget.Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const Verdict verdict = CheckContent(source, budget);
        if (!verdict.IsVerified()) {
            state.SkipWithError(("not verified: " + VerdictText(verdict)).c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
    state.counters["MB"] = static_cast<double>(file.size()) / 1e6;
}

BENCHMARK_CAPTURE(BM_Check, JpegBaseline, std::string("baseline.jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, JpegDetailed, std::string("detailed.jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, JpegProgressive, std::string("progressive.jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, JpegBaselineCandidates, std::string("baseline.jpg"), true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, JpegProgressiveCandidates, std::string("progressive.jpg"), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, JpegRestartMarkers, std::string("restart.jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, Png, std::string("rgb.png"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, Gif, std::string("picture.gif"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, TextUtf8, std::string("text.txt"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, ZipDeflatedAndStored, std::string("large.zip"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, PdfDeflatedStreams, std::string("large.pdf"))->Unit(benchmark::kMillisecond);

} // namespace
