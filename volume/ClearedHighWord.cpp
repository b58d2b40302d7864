#include "volume/ClearedHighWord.h"

#include "content/CheckContent.h"
#include "volume/ClusterRuns.h"
#include "volume/DeletedDirectory.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace kestrine {

namespace {

// A cluster number's high word counts clusters of 65,536.
constexpr std::uint32_t kHighWordStep = 0x10000;

// What the content checks of one entry's candidates may read together, as
// a multiple of the entry's size and at least: enough to check the right
// candidate whole and a few wrong ones as far as they fail, while a card
// of many large deleted files is not read whole for every listing.
constexpr std::uint64_t kCheckBytesPerSize = 4;
constexpr std::uint64_t kLeastCheckBytes = std::uint64_t{1} << 20;

// An outer limit only, for a device so slow that even the bound above
// takes long; the choice itself is bound by the bytes read.
constexpr std::chrono::seconds kOuterLimit{30};

// The rank of a free candidate: higher is better (the order in the header).
enum Rank : int { kFree = 1, kTypeMatches = 2, kVerified = 3 };

// Ranks the candidates of one entry, its content checks together within
// the entry's bound of bytes.
class CandidateJudge {
public:
    CandidateJudge(FAT& volume, std::uint64_t size, bool directory, std::string expectedType)
        : volume_(volume), size_(size), directory_(directory), expectedType_(std::move(expectedType)),
          bound_(std::max(kCheckBytesPerSize * size, kLeastCheckBytes))
    {
    }

    int RankOf(std::uint32_t candidate)
    {
        if (directory_)
            return DeletedDirectoryStateOf(volume_, candidate) == DeletedDirectoryState::Opens ? kVerified : kFree;
        std::vector<std::uint8_t> first(volume_.BytesPerCluster());
        volume_.ReadCluster(candidate, first.data());
        std::string type =
            RecogniseType(std::span<const std::uint8_t>(first.data(), std::min<std::size_t>(first.size(), size_)));
        // Content whose first bytes name no type can only pass as text, so it
        // is checked only when the name suggests text.
        if ((!type.empty() || expectedType_ == "text") && checked_ < bound_ && !budget_.Expired()) {
            ClusterRunsSource source(volume_, FreeClusterRuns(volume_, {candidate, size_}).Runs, size_);
            const Verdict verdict = CheckContent(source, budget_);
            checked_ += source.BytesRead();
            if (verdict.IsVerified())
                return kVerified;
            if (type.empty())
                type = verdict.Type; // text is told by its check, not by magic
        }
        return !expectedType_.empty() && type == expectedType_ ? kTypeMatches : kFree;
    }

private:
    FAT& volume_;
    std::uint64_t size_;
    bool directory_;
    std::string expectedType_;
    std::uint64_t bound_;
    std::uint64_t checked_ = 0;
    CheckBudget budget_{std::chrono::steady_clock::now() + kOuterLimit};
};

// The free clusters among low, low + 65,536, ..., lowest first. The last
// data cluster is at most 0x0FFFFFF6, so the sum does not wrap.
std::vector<std::uint32_t> freeCandidates(FAT& volume, std::uint32_t low)
{
    std::vector<std::uint32_t> free;
    for (std::uint32_t candidate = low; candidate <= volume.ClusterCount() + 1; candidate += kHighWordStep)
        if (volume.IsClusterFree(candidate))
            free.push_back(candidate);
    return free;
}

// The files of one directory that share a low word, and the candidates
// they share, given out so that each candidate begins at most one of them.
class SharedLowWord {
public:
    SharedLowWord(std::vector<std::vector<int>> ranks, std::size_t candidates)
        : ranks_(std::move(ranks)), holder_(candidates, kNobody), given_(ranks_.size(), kNobody)
    {
    }

    // Gives the members, in the order of preference, candidates they rank
    // at `tier` or above: a candidate nobody holds, the lowest first; else
    // one another member holds at this same tier and can leave for another
    // (which keeps every earlier match, and matches one more).
    void Match(int tier)
    {
        for (std::size_t member = 0; member < ranks_.size(); ++member) {
            if (given_[member] != kNobody)
                continue;
            bool taken = false;
            for (std::size_t c = 0; c < holder_.size() && !taken; ++c)
                if (holder_[c] == kNobody && ranks_[member][c] >= tier) {
                    give(member, c);
                    taken = true;
                }
            if (!taken) {
                std::vector<bool> seen(holder_.size(), false);
                reroute(member, tier, seen);
            }
        }
    }

    // The candidate given to `member`, or kNobody.
    std::size_t Given(std::size_t member) const { return given_[member]; }

    static constexpr std::size_t kNobody = std::numeric_limits<std::size_t>::max();

private:
    void give(std::size_t member, std::size_t candidate)
    {
        holder_[candidate] = member;
        given_[member] = candidate;
    }

    // Kuhn's augmenting path, moving only members that hold their
    // candidate at `tier` (a better match is never given up for a worse).
    bool reroute(std::size_t member, int tier, std::vector<bool>& seen)
    {
        for (std::size_t c = 0; c < holder_.size(); ++c) {
            if (seen[c] || ranks_[member][c] < tier)
                continue;
            seen[c] = true;
            const std::size_t holder = holder_[c];
            if (holder == kNobody || (ranks_[holder][c] == tier && reroute(holder, tier, seen))) {
                give(member, c);
                return true;
            }
        }
        return false;
    }

    std::vector<std::vector<int>> ranks_; // [member][candidate]
    std::vector<std::size_t> holder_;     // per candidate
    std::vector<std::size_t> given_;      // per member
};

// Settles the files of one low word (their indices into `entries`, in the
// directory's order) against each other and the clusters `claimed`.
void settleLowWord(FAT& volume, const std::vector<ListedDeletedEntry>& entries, std::vector<std::size_t> members,
                   std::uint32_t low, const std::vector<std::uint32_t>& claimed, std::vector<EntryData*>& changed)
{
    std::vector<std::uint32_t> candidates;
    for (const std::uint32_t candidate : freeCandidates(volume, low))
        if (!std::binary_search(claimed.begin(), claimed.end(), candidate))
            candidates.push_back(candidate);

    // The older file first; a file of no known time after those of one.
    const auto writtenKey = [&](std::size_t i) {
        const std::uint64_t written = entries[i].Data->Written;
        return written == 0 ? std::numeric_limits<std::uint64_t>::max() : written;
    };
    std::stable_sort(members.begin(), members.end(),
                     [&](std::size_t a, std::size_t b) { return writtenKey(a) < writtenKey(b); });

    std::vector<std::vector<int>> ranks;
    for (const std::size_t i : members) {
        const EntryData& data = *entries[i].Data;
        CandidateJudge judge(volume, data.Size, false, data.NamedType);
        std::vector<int>& row = ranks.emplace_back();
        for (const std::uint32_t candidate : candidates)
            row.push_back(judge.RankOf(candidate));
    }
    SharedLowWord shared(std::move(ranks), candidates.size());
    shared.Match(kVerified);
    shared.Match(kTypeMatches);

    for (std::size_t m = 0; m < members.size(); ++m) {
        EntryData& data = *entries[members[m]].Data;
        const std::size_t given = shared.Given(m);
        const std::uint32_t cluster = given == SharedLowWord::kNobody ? low : candidates[given];
        if (cluster != data.FirstCluster) {
            data.FirstCluster = cluster;
            data.FirstClusterInferred = cluster != low;
            changed.push_back(&data);
        }
    }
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

    const std::vector<std::uint32_t> free = freeCandidates(volume, info.FirstCluster);
    if (free.empty())
        return {info.FirstCluster, false};

    // The entry's own value, when free, needs nothing more; another
    // candidate is taken only on the evidence of its content.
    const std::uint32_t own = info.FirstCluster;
    if (free.size() == 1 && free.front() == own)
        return {own, false};
    const bool directory = (info.Flags & kEntryDirectory) != 0;
    CandidateJudge judge(volume, info.Size, directory,
                         directory ? std::string() : TypeForExtension(NameExtension(info)));
    std::uint32_t best = own;
    int bestRank = 0; // the entry's own value, in use, or free until ranked
    for (const std::uint32_t candidate : free) {
        const int rank = judge.RankOf(candidate);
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

std::vector<EntryData*> SettleClearedHighWords(FAT& volume, const std::vector<ListedDeletedEntry>& entries)
{
    // The files that may have lost their high word, by low word, in the
    // directory's order; and where the other deleted entries certainly
    // began: their value is whole, or a folder's "." entry named it.
    std::map<std::uint32_t, std::vector<std::size_t>> byLowWord;
    std::vector<std::uint32_t> claimed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryData& data = *entries[i].Data;
        if (data.HighWordMayBeLost && !entries[i].Directory)
            byLowWord[data.FirstCluster % kHighWordStep].push_back(i);
        else if (volume.IsDataCluster(data.FirstCluster) && (entries[i].Directory || data.Size != 0) &&
                 (!data.HighWordMayBeLost || data.FirstClusterInferred))
            claimed.push_back(data.FirstCluster);
    }
    std::vector<EntryData*> changed;
    if (byLowWord.empty())
        return changed;
    std::sort(claimed.begin(), claimed.end());

    const ReadAheadScope operation(volume);
    for (const auto& [low, members] : byLowWord) {
        const std::uint32_t chosen = entries[members.front()].Data->FirstCluster;
        if (members.size() == 1 && !std::binary_search(claimed.begin(), claimed.end(), chosen))
            continue; // alone, and its choice no one else's
        settleLowWord(volume, entries, members, low, claimed, changed);
    }
    return changed;
}

} // namespace kestrine
