// Throughput of the content checks over whole, sound files held in memory
// (the verified case, where every byte is read and checked), in bytes of
// file data per second. The pictures are made once by ImageMagick (and
// jpegtran, for restart markers) from a seeded plasma fractal: 12
// megapixels, a phone camera's size.
#include "content/CheckContent.h"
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
    const auto plasma = (dir.Path() / "plasma.miff").string();
    if (files.empty())
        RunTool({"convert", "-seed", "3", "-size", "4000x3000", "plasma:fractal", "-blur", "0x1", plasma});
    const auto path = dir.Path() / name;
    if (name == "baseline.jpg")
        RunTool({"convert", plasma, "-quality", "92", path.string()});
    else if (name == "progressive.jpg")
        RunTool({"convert", plasma, "-quality", "92", "-interlace", "Plane", path.string()});
    else if (name == "restart.jpg")
        RunTool({"jpegtran", "-restart", "1", "-outfile", path.string(), (dir.Path() / "baseline.jpg").string()});
    else if (name == "rgb.png")
        RunTool({"convert", plasma, "-depth", "8", path.string()});
    else if (name == "picture.gif")
        RunTool({"convert", plasma, "-resize", "50%", path.string()});
    else if (name == "text.txt") {
        std::string text;
        while (text.size() < (64u << 20))
            text += "Grüße aus Köln — line " + std::to_string(text.size()) + " of a long log file\n";
        return files[name] = Bytes(text.begin(), text.end());
    }
    return files[name] = Load(path);
}

void BM_Check(benchmark::State& state, const std::string& name)
{
    if (name == "restart.jpg")
        File("baseline.jpg");
    const Bytes& file = File(name);
    for (auto _ : state) {
        MemorySource source(file);
        const Verdict verdict = CheckContent(source);
        if (!verdict.IsVerified()) {
            state.SkipWithError(("not verified: " + VerdictText(verdict)).c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
    state.counters["MB"] = static_cast<double>(file.size()) / 1e6;
}

BENCHMARK_CAPTURE(BM_Check, JpegBaseline, std::string("baseline.jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, JpegProgressive, std::string("progressive.jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, JpegRestartMarkers, std::string("restart.jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, Png, std::string("rgb.png"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, Gif, std::string("picture.gif"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, TextUtf8, std::string("text.txt"))->Unit(benchmark::kMillisecond);

} // namespace
