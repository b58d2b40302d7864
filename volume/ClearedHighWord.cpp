#include "volume/ClearedHighWord.h"

#include "content/CheckContent.h"
#include "volume/ClusterRuns.h"
#include "volume/DeletedDirectory.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace kestrine {

namespace {

// A cluster number's high word counts clusters of 65,536.
constexpr std::uint32_t kHighWordStep = 0x10000;

// How long the content checks of one entry's candidates may take together:
// every listing of the directory pays it again, so it is kept short.
constexpr std::chrono::seconds kChecksBudget{2};

// The rank of a free candidate: higher is better (the order in the header).
enum Rank : int { kFree = 1, kTypeMatches = 2, kVerified = 3 };

int fileRank(FAT& volume, std::uint32_t candidate, const DirEntryInfo& info, const std::string& expectedType,
             const CheckBudget& budget)
{
    std::vector<std::uint8_t> first(volume.BytesPerCluster());
    volume.ReadCluster(candidate, first.data());
    std::string type =
        RecogniseType(std::span<const std::uint8_t>(first.data(), std::min<std::size_t>(first.size(), info.Size)));
    // Content whose first bytes name no type can only pass as text, so it
    // is checked only when the name suggests text.
    if ((!type.empty() || expectedType == "text") && !budget.Expired()) {
        ClusterRunsSource source(volume, FreeClusterRuns(volume, {candidate, info.Size}).Runs, info.Size);
        const Verdict verdict = CheckContent(source, budget);
        if (verdict.IsVerified())
            return kVerified;
        if (type.empty())
            type = verdict.Type; // text is told by its check, not by magic
    }
    return !expectedType.empty() && type == expectedType ? kTypeMatches : kFree;
}

} // namespace

bool MayHaveLostHighWord(const FAT& volume, const DirEntryInfo& info)
{
    // An entry below a deleted folder was never marked itself: its high
    // word is as it was written.
    const bool directory = (info.Flags & kEntryDirectory) != 0;
    const bool marked = (info.Flags & kEntryDeleted) != 0 && (info.Flags & kEntryInDeletedFolder) == 0;
    return marked && (directory || info.Size != 0) && volume.FatType() == FatTypes::Fat32 &&
           volume.ClusterCount() + 1 >= kHighWordStep && info.FirstCluster < kHighWordStep;
}

FirstClusterChoice ChooseFirstCluster(FAT& volume, const DirEntryInfo& info)
{
    if (!MayHaveLostHighWord(volume, info))
        return {info.FirstCluster, false};
    const ReadAheadScope operation(volume);

    // The free candidates, lowest first. The last data cluster is at most
    // 0x0FFFFFF6, so the sum below does not wrap.
    std::vector<std::uint32_t> free;
    for (std::uint32_t candidate = info.FirstCluster; candidate <= volume.ClusterCount() + 1;
         candidate += kHighWordStep)
        if (volume.IsClusterFree(candidate))
            free.push_back(candidate);
    if (free.empty())
        return {info.FirstCluster, false};

    // The entry's own value, when free, needs nothing more; another
    // candidate is taken only on the evidence of its content.
    const std::uint32_t own = info.FirstCluster;
    if (free.size() == 1 && free.front() == own)
        return {own, false};
    const bool directory = (info.Flags & kEntryDirectory) != 0;
    const std::string expectedType = directory ? std::string() : TypeForExtension(NameExtension(info));
    const CheckBudget budget{std::chrono::steady_clock::now() + kChecksBudget};
    std::uint32_t best = own;
    int bestRank = 0; // the entry's own value, in use, or free until ranked
    for (const std::uint32_t candidate : free) {
        const int rank =
            directory ? (DeletedDirectoryStateOf(volume, candidate) == DeletedDirectoryState::Opens ? kVerified : kFree)
                      : fileRank(volume, candidate, info, expectedType, budget);
        if (candidate != own && rank < kTypeMatches)
            continue;          // free, but nothing in it says it is this entry's
        if (rank > bestRank) { // strictly: the lower candidate keeps a tie
            best = candidate;
            bestRank = rank;
        }
        if (rank == kVerified)
            break; // nothing ranks above it, and the lower ones were ranked
    }
    return {best, best != info.FirstCluster};
}

} // namespace kestrine
