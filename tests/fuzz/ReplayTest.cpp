// Inputs on which the fuzzer once found a crash, a leak, undefined
// behaviour, a walk without end or a memory blow-up, replayed through the
// same walk in the normal test suite (and under the sanitizers in theirs).
// What each one was is written in tests/fuzz/regressions/README.md.
#include "tests/fuzz/VolumeWalk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

TEST(FuzzRegressions, EveryKeptInputEndsInBoundedMemory)
{
    const fs::path folder = fs::path(KESTRINE_SOURCE_DIR) / "tests/fuzz/regressions";
    std::size_t replayed = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".img")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

        // The inputs are a few KiB. Whatever geometry they claim, the walk
        // may hold only what their bytes can give, far below a gibibyte
        // (the sanitizers' own bookkeeping included).
        const long before = peakResidentKiB();
        kestrine::fuzz::WalkDiskImage(bytes);
        EXPECT_LT(peakResidentKiB() - before, 1024 * 1024);
        ++replayed;
    }
    EXPECT_GT(replayed, 0u) << "no inputs in " << folder;
}
