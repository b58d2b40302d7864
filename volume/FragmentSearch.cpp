#include "volume/FragmentSearch.h"

#include "content/CheckContent.h"
#include "content/CheckScratch.h"
#include "content/Checks.h"
#include "content/PngData.h"
#include "volume/Recovery.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace kestrine {

namespace {

// The FAT's free clusters, read once each: a search asks about the same
// clusters for every candidate. Held from the file's first cluster on (the
// search looks no lower), as far as it was asked. A cluster of `taken`
// (sorted runs; may be null) counts as in use.
class FreeMap {
public:
    FreeMap(FAT& volume, std::uint32_t base, const ClusterRuns* taken) : volume_(volume), base_(base), taken_(taken) {}

    bool Free(std::uint32_t cluster)
    {
        if (!volume_.IsDataCluster(cluster))
            return false;
        if (cluster < base_)
            return freeNow(cluster);
        const std::size_t at = cluster - base_;
        if (at >= state_.size())
            state_.resize(at + 4096, kUnknown);
        std::uint8_t& state = state_[at];
        if (state == kUnknown)
            state = freeNow(cluster) ? kFree : kUsed;
        return state == kFree;
    }

private:
    bool freeNow(std::uint32_t cluster)
    {
        if (taken_ != nullptr) {
            const auto after = std::upper_bound(taken_->begin(), taken_->end(), cluster,
                                                [](std::uint32_t c, const ClusterRun& run) { return c < run.First; });
            if (after != taken_->begin() && cluster - std::prev(after)->First < std::prev(after)->Count)
                return false;
        }
        return volume_.IsClusterFree(cluster);
    }

    static constexpr std::uint8_t kUnknown = 0, kFree = 1, kUsed = 2;
    FAT& volume_;
    std::uint32_t base_;
    const ClusterRuns* taken_;
    std::vector<std::uint8_t> state_;
};

// The file's `index`th cluster in `runs`.
std::uint32_t clusterAt(const ClusterRuns& runs, std::uint64_t index)
{
    for (const ClusterRun& run : runs) {
        if (index < run.Count)
            return run.First + static_cast<std::uint32_t>(index);
        index -= run.Count;
    }
    return 0;
}

// The numbers of clusters to keep before the next fragment, nearest the
// cluster holding the failure first: a check that fails where it reads the
// first wrong byte (a decoder) puts the boundary at or before that cluster,
// one that checks a chunk at its end and names the chunk's start (a CRC)
// puts it at or after. So `holding`, then one after, one before, and on
// outward, as long as at least one cluster is kept after `fixed` and at
// least one is left for the next fragment. A PNG names the start of the
// chunk whose CRC failed, and every chunk before it passed its own: the
// wrong byte lies at or after it, so only `holding` and after (`upOnly`).
// Made one at a time: a file of millions of clusters has millions of them.
class Boundaries {
public:
    Boundaries(std::uint64_t holding, std::uint64_t fixed, std::uint64_t needed, bool upOnly)
        : holding_(holding), fixed_(fixed), needed_(needed), upOnly_(upOnly)
    {
    }

    std::optional<std::uint64_t> Next()
    {
        for (;;) {
            if (hasBelow_) {
                hasBelow_ = false;
                return below_;
            }
            if (step_ == 0) {
                step_ = 1;
                if (holding_ > fixed_)
                    return holding_;
                continue;
            }
            const std::uint64_t step = step_;
            const bool up = holding_ + step < needed_;
            const bool down = !upOnly_ && holding_ >= step && holding_ - step > fixed_;
            if (!up && !down)
                return std::nullopt;
            ++step_;
            if (down) {
                below_ = holding_ - step;
                hasBelow_ = true;
            }
            if (up && holding_ + step > fixed_)
                return holding_ + step;
        }
    }

private:
    std::uint64_t holding_, fixed_, needed_;
    bool upOnly_;
    std::uint64_t step_ = 0;
    bool hasBelow_ = false;
    std::uint64_t below_ = 0; // with hasBelow_: the boundary below, given after the one above
};

class Search {
public:
    Search(FAT& volume, const EntryData& data, DeletedClaims* claims, const SearchBounds& bounds, const OpenEnd* open)
        : volume_(volume), data_(data), claims_(claims),
          free_(volume, data.FirstCluster, open != nullptr ? &open->Taken : nullptr),
          clusterBytes_(volume.BytesPerCluster()), needed_(ClustersNeeded(data.Size, clusterBytes_)),
          openEnd_(open != nullptr), workLimit_(bounds.Work), bytesLimit_(bounds.BytesChecked)
    {
        budget_.Deadline = bounds.Deadline;
        budget_.Scratch = &scratch_;
    }

    std::uint64_t Work() const { return work_; }
    std::uint64_t BytesChecked() const { return bytesChecked_; }

    FragmentSearchResult Run(const ClusterRuns& walked, const Verdict& damaged)
    {
        // Where the other deleted files sit, when written in one piece.
        if (claims_ != nullptr) {
            const ClusterRuns extents = claims_->OtherExtents(data_);
            if (auto runs = walk(data_.FirstCluster, needed_, &extents); runs && *runs != walked) {
                if (auto found = tryRuns(*runs))
                    return *found;
            }
        }
        if (gaveUp_)
            return gaveUp();
        return fragments(walked, damaged);
    }

private:
    FragmentSearchResult gaveUp() const
    {
        FragmentSearchResult result{FragmentSearchResult::Outcome::GaveUp, {}, {}};
        result.AtDeadline = atDeadline_;
        return result;
    }

    // One fragment more at a time: the sequence so far, kept whole up to
    // `fixed` clusters, whose check failed at `failedAt`.
    FragmentSearchResult fragments(const ClusterRuns& walked, const Verdict& damaged)
    {
        using Outcome = FragmentSearchResult::Outcome;
        ClusterRuns sequence = walked;
        std::uint64_t fixed = 0;
        std::uint64_t failedAt = damaged.DamagedAt;
        // A PNG's candidates that keep the sequence's bytes up to the chunk
        // whose CRC failed are checked from that chunk on: the chunks
        // before it passed, and a wrong candidate costs one chunk's bytes
        // of the work bound instead of the whole file's up to there.
        std::optional<std::uint64_t> resumeAt = PngResumePoint(damaged);
        for (unsigned fragments = 2; fragments <= kMaxFragments; ++fragments) {
            std::optional<Candidate> furthest;
            // A PNG's CRC names the chunk; its image data says where in the
            // chunk the bytes stop being its own, and the boundary lies at
            // or before that (a decoder's failure), but not before the chunk.
            const std::optional<std::uint64_t> brokeAt = resumeAt ? dataBreak(sequence, *resumeAt) : std::nullopt;
            const std::uint64_t holding =
                std::min<std::uint64_t>((brokeAt ? *brokeAt : failedAt) / clusterBytes_, needed_ - 1);
            // Boundaries are above `below`: past the clusters kept whole,
            // and with a break known, not before the chunk's own cluster.
            const std::uint64_t chunkCluster = resumeAt ? *resumeAt / clusterBytes_ : 0;
            const std::uint64_t below = brokeAt && chunkCluster > 0 ? std::max(fixed, chunkCluster - 1) : fixed;
            // Every boundary with the fragment near, then every boundary
            // with it where a hole begins further on.
            for (const bool near : {true, false}) {
                Boundaries boundaries(holding, below, needed_, damaged.Type == "PNG" && !brokeAt);
                for (;;) {
                    // A batch of boundaries, nearest the failure first, tried
                    // side by side: each one's first start, then each one's
                    // second, and on. A next fragment most often begins soon
                    // after the file between, whichever the boundary is.
                    std::vector<Lane> lanes;
                    std::uint64_t shared = needed_;
                    for (std::optional<std::uint64_t> next; lanes.size() < kLanes && (next = boundaries.Next());) {
                        if (outOfBounds())
                            return gaveUp();
                        const std::uint64_t k = *next;
                        lanes.push_back(lane(sequence, k, near));
                        if (resumeAt)
                            probeLane(sequence, *resumeAt, lanes.back());
                        shared = std::min(shared, k);
                    }
                    if (gaveUp_)
                        return gaveUp();
                    if (lanes.empty())
                        break;
                    windows_.Keep(shared); // every candidate of the batch begins with these clusters
                    for (std::size_t j = 0;; ++j) {
                        bool more = false;
                        for (Lane& at : lanes) {
                            const std::optional<std::uint32_t> first = startOf(at, j, near);
                            if (at.done || !first)
                                continue;
                            more = true;
                            if (barred(*first))
                                continue;
                            std::optional<ClusterRuns> rest = walk(*first, needed_ - at.k, nullptr);
                            if (gaveUp_)
                                return gaveUp();
                            if (!rest) {
                                at.done = true; // the free clusters from here on are too few, and from further on fewer
                                continue;
                            }
                            ClusterRuns candidate = at.prefix;
                            for (const ClusterRun& run : *rest)
                                for (std::uint32_t i = 0; i < run.Count; ++i)
                                    AppendCluster(candidate, run.First + i);
                            if (candidate == sequence)
                                continue;
                            if (at.probe && !continues(*at.probe, candidate)) {
                                if (outOfBounds())
                                    return gaveUp();
                                continue; // its image data breaks in the chunk, so the chunk's CRC fails
                            }
                            const bool resumes = resumeAt && at.k * clusterBytes_ >= *resumeAt;
                            Verdict verdict = check(candidate, resumes ? resumeAt : std::nullopt);
                            if (whole(verdict)) {
                                if (auto found = weighed(std::move(candidate), verdict))
                                    return *found;
                                continue;
                            }
                            if (gaveUp_)
                                return gaveUp();
                            // Bytes past the boundary that the check accepted:
                            // this next fragment is likely right, up to its own end.
                            if (verdict.Kind == VerdictKind::Damaged &&
                                verdict.DamagedAt >= (at.k + 1) * clusterBytes_ &&
                                (!furthest || verdict.DamagedAt > furthest->failedAt))
                                furthest =
                                    Candidate{std::move(candidate), at.k, verdict.DamagedAt, PngResumePoint(verdict)};
                        }
                        if (!more)
                            break;
                    }
                }
            }
            if (!furthest)
                return {Outcome::NotFound, {}, {}};
            sequence = std::move(furthest->runs);
            fixed = furthest->boundary;
            failedAt = furthest->failedAt;
            resumeAt = furthest->resumeAt;
        }
        return {Outcome::NotFound, {}, {}};
    }

    // The boundaries tried side by side.
    static constexpr std::size_t kLanes = 16;

    // One boundary's candidates: the first `k` clusters of the sequence,
    // then a next fragment from each of its starts in turn.
    struct Lane {
        std::uint64_t k;
        ClusterRuns prefix;
        std::vector<std::uint32_t> near; // the near starts; the far ones are holes_ from `holesFrom` on
        std::size_t holesFrom = 0;
        bool done = false;
        // A PNG's image data inflated up to the boundary, to try each start
        // against before its check (probeLane); none where it cannot help.
        std::unique_ptr<PngDataProbe> probe;
    };

    // Where the image data of the PNG `sequence`, whose chunk at
    // `chunkStart` failed its CRC, breaks in that chunk; none when it does
    // not, or when that chunk holds no image data.
    std::optional<std::uint64_t> dataBreak(const ClusterRuns& sequence, std::uint64_t chunkStart)
    {
        ClusterRunsSource source(volume_, sequence, data_.Size, &windows_);
        PngDataProbe probe;
        probe.Prepare(source, chunkStart, std::numeric_limits<std::uint64_t>::max());
        bytesChecked_ += source.BytesRead();
        return probe.BrokeAt();
    }

    // Readies the lane of a PNG whose chunk at `chunkStart` failed: where
    // its boundary lies in that chunk's image data, the data inflated up to
    // there, so that each start is tried by how it goes on (continues); and
    // where the data breaks before the boundary, every candidate of the
    // lane keeps the bytes that break it, so none is tried.
    void probeLane(const ClusterRuns& sequence, std::uint64_t chunkStart, Lane& lane)
    {
        ClusterRunsSource source(volume_, sequence, data_.Size, &windows_);
        auto probe = std::make_unique<PngDataProbe>();
        const bool prepared = probe->Prepare(source, chunkStart, lane.k * clusterBytes_);
        bytesChecked_ += source.BytesRead();
        if (probe->BrokeAt())
            lane.done = true;
        else if (prepared && probe->PreparedTo() < probe->DataEnd())
            lane.probe = std::move(probe);
    }

    // Whether `candidate`'s image data goes on from its lane's boundary to
    // the end of the chunk without breaking.
    bool continues(const PngDataProbe& probe, const ClusterRuns& candidate)
    {
        ClusterRunsSource source(volume_, candidate, data_.Size, &windows_);
        std::uint64_t read = 0;
        const bool goesOn = probe.Continues(source, read);
        bytesChecked_ += read;
        return goesOn;
    }

    Lane lane(const ClusterRuns& sequence, std::uint64_t k, bool near)
    {
        Lane made{k, FirstClusters(sequence, k), {}, 0, false, nullptr};
        const std::uint64_t last = clusterAt(sequence, k - 1);
        const std::uint64_t end = std::uint64_t{volume_.ClusterCount()} + 1; // the last data cluster
        const std::uint64_t gapEnd = std::min<std::uint64_t>(last + 1 + kMaxFragmentGap, end);
        if (near) {
            for (std::uint64_t c = last + 1; c <= gapEnd; ++c) {
                if (++work_ % kStepsBetweenClockReads == 0 && outOfBounds())
                    break;
                if (free_.Free(static_cast<std::uint32_t>(c)))
                    made.near.push_back(static_cast<std::uint32_t>(c));
            }
        } else {
            const std::vector<std::uint32_t>& holes = holeStarts();
            made.holesFrom =
                static_cast<std::size_t>(std::upper_bound(holes.begin(), holes.end(), gapEnd) - holes.begin());
        }
        return made;
    }

    // A lane's `j`th start, if it has one.
    std::optional<std::uint32_t> startOf(const Lane& at, std::size_t j, bool near) const
    {
        if (near)
            return j < at.near.size() ? std::optional<std::uint32_t>(at.near[j]) : std::nullopt;
        return at.holesFrom + j < holes_.size() ? std::optional<std::uint32_t>(holes_[at.holesFrom + j]) : std::nullopt;
    }

    // The free clusters past the file's first where a hole begins: after a
    // cluster in use, or where another deleted file's data began. Found
    // once per search, in one pass over the FAT from the file's first
    // cluster on.
    const std::vector<std::uint32_t>& holeStarts()
    {
        if (holesFound_)
            return holes_;
        holesFound_ = true;
        const std::uint64_t end = std::uint64_t{volume_.ClusterCount()} + 1;
        bool previousFree = true;
        for (std::uint64_t c = std::uint64_t{data_.FirstCluster} + 1; c <= end; ++c) {
            if (++work_ % kStepsBetweenClockReads == 0 && outOfBounds())
                return holes_;
            const auto cluster = static_cast<std::uint32_t>(c);
            const bool free = free_.Free(cluster);
            if (free && (!previousFree || claimed(cluster)))
                holes_.push_back(cluster);
            previousFree = free;
        }
        return holes_;
    }

    struct Candidate {
        ClusterRuns runs;
        std::uint64_t boundary; // clusters kept of the sequence before it
        std::uint64_t failedAt;
        std::optional<std::uint64_t> resumeAt; // PngResumePoint of its verdict
    };

    bool claimed(std::uint32_t cluster) { return claims_ != nullptr && claims_->BeginsOther(cluster, data_); }

    // Claimed by another deleted file whose claim cannot be set aside.
    bool barred(std::uint32_t cluster) { return claimed(cluster) && !claims_->MayBeSetAside(cluster, data_); }

    // Whether a candidate's bytes are the whole file: verified, or, with
    // the end open, verified up to where the structure ended.
    bool whole(const Verdict& verdict) const { return verdict.IsVerified() || (openEnd_ && verdict.EndedWhole); }

    // A sequence whose bytes verified (whole), taken when no claim on its
    // clusters stands; with the end open, cut where the structure ended.
    std::optional<FragmentSearchResult> weighed(ClusterRuns runs, const Verdict& verdict)
    {
        std::uint64_t size = data_.Size;
        Verdict checked = verdict;
        if (!verdict.IsVerified()) {
            size = verdict.DamagedAt;
            runs = FirstClusters(runs, ClustersNeeded(size, clusterBytes_));
            checked = Verified(verdict.Type);
        }
        std::string setAside;
        if (claims_ != nullptr) {
            WeighedClaims weighed = claims_->Weigh(runs, size, data_, checked);
            if (weighed.OthersFrom)
                return std::nullopt;
            setAside = std::move(weighed.SetAside);
        }
        FragmentSearchResult found{FragmentSearchResult::Outcome::Found, std::move(runs), std::move(checked)};
        found.Size = size;
        found.SetAside = std::move(setAside);
        return found;
    }

    // `count` clusters from `from` on: each free one that begins no other
    // deleted file's data (unless that claim could be set aside) and lies
    // in none of `avoid` (sorted runs); none when the data area ends
    // first, or the search is out of bounds (gaveUp_).
    std::optional<ClusterRuns> walk(std::uint32_t from, std::uint64_t count, const ClusterRuns* avoid)
    {
        ClusterRuns runs;
        std::size_t next = 0; // the first run of `avoid` that may still hold a cluster at or past `cluster`
        for (std::uint64_t cluster = from; count > 0; ++cluster) {
            if (cluster > volume_.ClusterCount() + 1)
                return openEnd_ && !runs.empty() ? std::optional<ClusterRuns>(runs) : std::nullopt;
            if (++work_ % kStepsBetweenClockReads == 0 && outOfBounds())
                return std::nullopt;
            const auto c = static_cast<std::uint32_t>(cluster);
            if (avoid != nullptr) {
                while (next < avoid->size() && std::uint64_t{(*avoid)[next].First} + (*avoid)[next].Count <= c)
                    ++next;
                if (next < avoid->size() && (*avoid)[next].First <= c)
                    continue;
            }
            if (!free_.Free(c) || (c != from && (avoid != nullptr ? claimed(c) : barred(c))))
                continue;
            AppendCluster(runs, c);
            --count;
        }
        return runs;
    }

    // Checks the bytes of `runs`, and weighs the claims on them when they
    // verify.
    std::optional<FragmentSearchResult> tryRuns(const ClusterRuns& runs)
    {
        const Verdict verdict = check(runs);
        if (!whole(verdict))
            return std::nullopt;
        return weighed(runs, verdict);
    }

    // Past the work bounds or the deadline: the search gives up from then on.
    bool outOfBounds()
    {
        if (!gaveUp_ && (work_ > workLimit_ || bytesChecked_ > bytesLimit_))
            gaveUp_ = true;
        if (!gaveUp_ && budget_.Expired())
            gaveUp_ = atDeadline_ = true;
        return gaveUp_;
    }

    // The check of a candidate; from `resumeAt` on (CheckPngFrom) when its
    // bytes before there are the sequence's that were checked.
    Verdict check(const ClusterRuns& runs, std::optional<std::uint64_t> resumeAt = std::nullopt)
    {
        if (outOfBounds())
            return Unchecked();
        ClusterRunsSource source(volume_, runs, data_.Size, &windows_);
        Verdict verdict = resumeAt ? CheckPngFrom(source, budget_, *resumeAt) : CheckContent(source, budget_);
        bytesChecked_ += source.BytesRead();
        // A check cut short by the deadline says nothing of the candidate.
        if (verdict.Kind == VerdictKind::Unchecked && budget_.Expired())
            gaveUp_ = atDeadline_ = true;
        return verdict;
    }

    FAT& volume_;
    const EntryData& data_;
    DeletedClaims* claims_;
    FreeMap free_;
    std::uint32_t clusterBytes_;
    std::uint64_t needed_;
    bool openEnd_; // OpenEnd: a carved file's search
    CheckBudget budget_;
    CheckScratch scratch_; // every candidate's check keeps its large buffers here
    ClusterWindowCache windows_;
    std::uint64_t workLimit_;
    std::uint64_t bytesLimit_;
    std::uint64_t work_ = 0;
    std::uint64_t bytesChecked_ = 0;
    bool gaveUp_ = false;
    bool atDeadline_ = false;
    bool holesFound_ = false;
    std::vector<std::uint32_t> holes_; // holeStarts(), ascending
    // A walk looks at the clock once per this many clusters, and at the work
    // bound at the same time.
    static constexpr std::uint64_t kStepsBetweenClockReads = 4096;
};

} // namespace

FragmentSearchResult SearchFragments(FAT& volume, const EntryData& data, const ClusterRuns& walked,
                                     const Verdict& damaged, DeletedClaims* claims, const SearchBounds& bounds,
                                     const OpenEnd* open)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume);
    Search search(volume, data, claims, bounds, open);
    FragmentSearchResult result = search.Run(walked, damaged);
    result.Work = search.Work();
    result.BytesChecked = search.BytesChecked();
    return result;
}

} // namespace kestrine
