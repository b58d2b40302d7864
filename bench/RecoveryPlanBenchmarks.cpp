// Throughput of a recovery plan over a real FAT32 image (read through the
// page cache): the free-cluster walk, then the check of every byte of a
// sound 64 MiB text file in its clusters (the verified case), in bytes of
// file data per second; and the reading of those clusters alone. Then the
// bounded fragment search of a large file that no sequence of clusters
// mends: the time until the plan returns, which the search's budget bounds.
#include "content/CheckContent.h"
#include "tests/support/FatImage.h"
#include "tests/support/Rows.h"
#include "volume/Recovery.h"
#include "volume/RecoveryPlan.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

using namespace kestrine;
using namespace kestrine::test;

namespace {

constexpr std::size_t kFileBytes = std::size_t{64} << 20;

struct DeletedText {
    DeletedText() : image({32, 300 * 1024, 512, 8})
    {
        std::string text;
        while (text.size() < kFileBytes)
            text += "line " + std::to_string(text.size()) + " of a long log file, written and deleted\n";
        text.resize(kFileBytes);
        image.Copy("/LOG.TXT", text).Delete("/LOG.TXT");
        volume = image.Mount();
        std::vector<EntryRow> rows;
        ListDirectory(*volume, 0, EntryFilter::All, rows);
        data = RowNamed(rows, "?OG.TXT").Data;
    }
    FatImage image;
    std::unique_ptr<FAT> volume;
    EntryData data;
};

DeletedText& Deleted()
{
    static DeletedText deleted;
    return deleted;
}

void BM_PlanVerifiedFile(benchmark::State& state)
{
    DeletedText& deleted = Deleted();
    for (auto _ : state) {
        const RecoveryPlan plan = PlanRecovery(*deleted.volume, deleted.data);
        if (!plan.Checked.IsVerified())
            state.SkipWithError(VerdictText(plan.Checked).c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_PlanVerifiedFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadRunsSource(benchmark::State& state)
{
    DeletedText& deleted = Deleted();
    const ClusterRuns runs = FreeClusterRuns(*deleted.volume, deleted.data).Runs;
    std::vector<std::uint8_t> buffer(256 * 1024);
    for (auto _ : state) {
        ClusterRunsSource source(*deleted.volume, runs, deleted.data.Size);
        for (std::uint64_t at = 0; at < source.Size(); at += buffer.size())
            benchmark::DoNotOptimize(source.Read(at, buffer));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_ReadRunsSource)->Unit(benchmark::kMillisecond)->UseRealTime();

// A deleted PNG of about 100,000 clusters of 512 bytes on FAT32 (a 64 MiB
// image), written in one piece, whose middle 64 clusters were overwritten
// since (the volume's clusters stay free, so the walk still takes them).
// The check finds the walk's bytes damaged in the middle, and no other
// sequence of free clusters holds the lost bytes: the search tries
// candidates until its budget runs out.
constexpr unsigned kPngWidth = 4096, kPngHeight = 4160; // 51 MB of random pixels
constexpr std::uint32_t kOverwrittenClusters = 64;

std::string LargePng()
{
    // Random pixels compress to nothing, so the file is as large as its
    // pixels; the chunks are joined once (appending to one bytes object
    // would copy it for every chunk).
    static constexpr const char* kWriter = R"(
import random, struct, sys, zlib
w, h, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
r = random.Random(7)
raw = b''.join(b'\0' + r.randbytes(w * 3) for _ in range(h))
data = zlib.compress(raw, 1)
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
parts = [b'\x89PNG\r\n\x1a\n', chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))]
parts += [chunk(b'IDAT', data[at:at + 65536]) for at in range(0, len(data), 65536)]
parts.append(chunk(b'IEND', b''))
open(out, 'wb').write(b''.join(parts))
)";
    const TempDir dir;
    const std::filesystem::path out = dir.Path() / "large.png";
    RunTool({"python3", "-c", kWriter, std::to_string(kPngWidth), std::to_string(kPngHeight), out.string()});
    return ReadWholeFile(out);
}

struct OverwrittenPng {
    OverwrittenPng() : image({32, 64 * 1024, 512, 1})
    {
        const std::string png = LargePng();
        image.Copy("/SCAN.PNG", png).Delete("/SCAN.PNG");
        std::vector<EntryRow> rows;
        {
            const std::unique_ptr<FAT> before = image.Mount();
            ListDirectory(*before, 0, EntryFilter::All, rows);
            data = RowNamed(rows, "?CAN.PNG").Data;
            clusters = ClustersNeeded(data.Size, before->BytesPerCluster());
            // The middle stretch, overwritten in the image file itself.
            const std::uint32_t first = data.FirstCluster + clusters / 2;
            std::fstream file(image.Path(), std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(
                static_cast<std::streamoff>(std::uint64_t{before->ClusterToSector(first)} * before->BytesPerSector()));
            const std::string junk(std::size_t{kOverwrittenClusters} * before->BytesPerCluster(), '\xa5');
            file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
            if (!file)
                throw std::runtime_error("could not overwrite the image's clusters");
        }
        volume = image.Mount();
    }
    FatImage image;
    std::unique_ptr<FAT> volume;
    EntryData data;
    std::uint32_t clusters = 0;
};

OverwrittenPng& Overwritten()
{
    static OverwrittenPng overwritten;
    return overwritten;
}

// Wall time of PlanRecovery with the search on and its usual budget, the
// deleted entries' claims included, as the command line plans.
void BM_PlanSearchGivesUp(benchmark::State& state)
{
    OverwrittenPng& overwritten = Overwritten();
    state.counters["clusters"] = overwritten.clusters;
    for (auto _ : state) {
        DeletedClaims claims(*overwritten.volume);
        PlanOptions options;
        options.Claims = &claims;
        const RecoveryPlan plan = PlanRecovery(*overwritten.volume, overwritten.data, options);
        if (plan.Checked.Kind != VerdictKind::Damaged || plan.Search == SearchOutcome::Found ||
            plan.Search == SearchOutcome::NotRun)
            state.SkipWithError(PlanText(plan, options).c_str());
        state.SetLabel(PlanText(plan, options));
    }
}
BENCHMARK(BM_PlanSearchGivesUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What one boundary of that search costs: four candidates that keep the
// walk's clusters up to the damage and take the rest from 1 to 4 clusters
// further on, each read and checked from byte 0 (to the damage, 25.6 MB
// in), without (0) and with (1) the windows of the shared first fragment
// kept across them.
void BM_CheckCandidates(benchmark::State& state)
{
    OverwrittenPng& overwritten = Overwritten();
    FAT& volume = *overwritten.volume;
    const std::uint32_t kept = overwritten.clusters / 2;
    for (auto _ : state) {
        ClusterWindowCache windows;
        windows.Keep(kept);
        for (std::uint32_t gap = 1; gap <= 4; ++gap) {
            ClusterRuns candidate{{overwritten.data.FirstCluster, kept}};
            AppendCluster(candidate, overwritten.data.FirstCluster + kept + gap); // a run of its own
            candidate.back().Count = overwritten.clusters - kept;
            ClusterRunsSource source(volume, candidate, overwritten.data.Size,
                                     state.range(0) != 0 ? &windows : nullptr);
            CheckBudget budget;
            benchmark::DoNotOptimize(CheckContent(source, budget));
        }
    }
}
BENCHMARK(BM_CheckCandidates)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
