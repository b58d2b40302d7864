// Micro-benchmarks of the two loops everything else stands on: FAT::GetFatEntry
// (one sector read per entry, nothing cached) and the directory scanner,
// plus the listing that adds a FAT read per deleted entry. The volumes are
// laid out in memory with the tests' byte builder and read through the
// real sector service.
#include "tests/support/DirEntries.h"
#include "tests/support/ImageBytes.h"
#include "volume/EntryRow.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// A FAT32 volume of 512-byte sectors, 8 per cluster (4 KiB), one FAT,
// 66,000 clusters: the root at cluster 2 holds `entries` entries in a
// contiguous chain, every third one deleted, each file one cluster. The
// image holds every cluster (270 MB): a deleted FAT32 entry's first
// cluster may have lost its high word, and the listing reads the data of
// its candidates, 65,536 clusters apart, to choose one.
struct Fat32Volume {
    BootParams params;
    ImageBytes image;
    std::uint32_t firstDataSector;

    explicit Fat32Volume(std::uint32_t entries)
        : params(make()), image(params, params.totalSectors32), firstDataSector(32 + params.fatSize32)
    {
        const std::uint32_t dirClusters = (entries + 127) / 128;
        image.SetFat(params, 32, 0, 0x0FFFFFF8);
        image.SetFat(params, 32, 1, 0x0FFFFFFF);
        for (std::uint32_t c = 2; c < 2 + dirClusters; ++c)
            image.SetFat(params, 32, c, c + 1 < 2 + dirClusters ? c + 1 : 0x0FFFFFFF);
        for (std::uint32_t i = 0; i < entries; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%07uTXT", i % 10000000);
            const std::uint32_t cluster = 2 + dirClusters + i;
            const bool deleted = i % 3 == 0;
            if (!deleted)
                image.SetFat(params, 32, cluster, 0x0FFFFFFF);
            const Slot slot = MakeShortSlot({name, 0x20, cluster, 100, 0, 0, deleted});
            image.PutBytes((std::uint64_t{firstDataSector} * 512) + std::uint64_t{i} * 32,
                           std::string(slot.begin(), slot.end()));
        }
    }
    static BootParams make()
    {
        BootParams p = Fat32Params();
        p.numberOfFats = 1;
        p.totalSectors32 = 32 + 516 + 8 * 66000;
        p.fatSize32 = 516;
        return p;
    }
};

void BM_GetFatEntry(benchmark::State& state)
{
    Fat32Volume v(16);
    FAT volume('C', MemoryOpener(v.image.Share()));
    std::uint32_t cluster = 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(volume.GetFatEntry(cluster, kFirstFat));
        cluster = cluster < 60000 ? cluster + 1 : 2;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetFatEntry);

void BM_ScanDirectory(benchmark::State& state)
{
    const auto entries = static_cast<std::uint32_t>(state.range(0));
    Fat32Volume v(entries);
    FAT volume('C', MemoryOpener(v.image.Share()));
    for (auto _ : state) {
        std::uint32_t seen = 0;
        ScanDirectory(
            &volume, [&seen](DirEntryInfo*) { return static_cast<int>(++seen); }, 0);
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_ScanDirectory)->Arg(1000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_ListDirectory(benchmark::State& state)
{
    const auto entries = static_cast<std::uint32_t>(state.range(0));
    Fat32Volume v(entries);
    FAT volume('C', MemoryOpener(v.image.Share()));
    for (auto _ : state) {
        std::vector<EntryRow> rows;
        ListDirectory(volume, 0, EntryFilter::All, rows);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_ListDirectory)->Arg(1000)->Arg(60000)->Unit(benchmark::kMillisecond);

} // namespace
