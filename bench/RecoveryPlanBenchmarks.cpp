// Throughput of a recovery plan over a real FAT32 image (read through the
// page cache): the free-cluster walk, then the check of every byte of a
// sound 64 MiB text file in its clusters (the verified case), in bytes of
// file data per second; and the reading of those clusters alone.
#include "tests/support/FatImage.h"
#include "tests/support/Rows.h"
#include "volume/RecoveryPlan.h"

#include <benchmark/benchmark.h>

#include <memory>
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

} // namespace
