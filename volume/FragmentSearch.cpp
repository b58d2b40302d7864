#include "volume/FragmentSearch.h"

#include "content/CheckContent.h"
#include "volume/Recovery.h"

#include <optional>
#include <vector>

namespace kestrine {

namespace {

// The FAT's free clusters, read once each: a search asks about the same
// clusters for every candidate. Held from the file's first cluster on (the
// search looks no lower), as far as it was asked.
class FreeMap {
public:
    FreeMap(FAT& volume, std::uint32_t base) : m_volume(volume), m_base(base) {}

    bool Free(std::uint32_t cluster)
    {
        if (!m_volume.IsDataCluster(cluster))
            return false;
        if (cluster < m_base)
            return m_volume.IsClusterFree(cluster);
        const std::size_t at = cluster - m_base;
        if (at >= m_state.size())
            m_state.resize(at + 4096, kUnknown);
        std::uint8_t& state = m_state[at];
        if (state == kUnknown)
            state = m_volume.IsClusterFree(cluster) ? kFree : kUsed;
        return state == kFree;
    }

private:
    static constexpr std::uint8_t kUnknown = 0, kFree = 1, kUsed = 2;
    FAT& m_volume;
    std::uint32_t m_base;
    std::vector<std::uint8_t> m_state;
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

// The first `count` clusters of `runs`.
ClusterRuns firstClusters(const ClusterRuns& runs, std::uint64_t count)
{
    ClusterRuns kept;
    for (const ClusterRun& run : runs) {
        if (count == 0)
            break;
        const std::uint32_t take = static_cast<std::uint32_t>(std::min<std::uint64_t>(run.Count, count));
        kept.push_back({run.First, take});
        count -= take;
    }
    return kept;
}

// The numbers of clusters to keep before the next fragment, nearest the
// cluster holding the failure first: a check that fails where it reads the
// first wrong byte (a decoder) puts the boundary at or before that cluster,
// one that checks a chunk at its end and names the chunk's start (a CRC)
// puts it at or after. So `holding`, then one after, one before, and on
// outward, as long as at least one cluster is kept after `fixed` and at
// least one is left for the next fragment. Made one at a time: a file of
// millions of clusters has millions of them.
class Boundaries {
public:
    Boundaries(std::uint64_t holding, std::uint64_t fixed, std::uint64_t needed)
        : m_holding(holding), m_fixed(fixed), m_needed(needed)
    {
    }

    std::optional<std::uint64_t> Next()
    {
        for (;;) {
            if (m_below) {
                const std::uint64_t below = *m_below;
                m_below.reset();
                return below;
            }
            if (m_step == 0) {
                m_step = 1;
                if (m_holding > m_fixed)
                    return m_holding;
                continue;
            }
            const std::uint64_t step = m_step;
            const bool up = m_holding + step < m_needed;
            const bool down = m_holding >= step && m_holding - step > m_fixed;
            if (!up && !down)
                return std::nullopt;
            ++m_step;
            if (down)
                m_below = m_holding - step;
            if (up && m_holding + step > m_fixed)
                return m_holding + step;
        }
    }

private:
    std::uint64_t m_holding, m_fixed, m_needed;
    std::uint64_t m_step = 0;
    std::optional<std::uint64_t> m_below; // the boundary below, given after the one above
};

class Search {
public:
    Search(FAT& volume, const EntryData& data, DeletedClaims* claims, const SearchBounds& bounds)
        : m_volume(volume), m_data(data), m_claims(claims), m_free(volume, data.FirstCluster),
          m_clusterBytes(volume.BytesPerCluster()), m_needed(ClustersNeeded(data.Size, m_clusterBytes)),
          m_workLimit(bounds.Work)
    {
        m_budget.Deadline = bounds.Deadline;
    }

    std::uint64_t Work() const { return m_work; }

    FragmentSearchResult Run(const ClusterRuns& walked, const Verdict& damaged)
    {
        using Outcome = FragmentSearchResult::Outcome;
        // Where the other deleted files sit, when written in one piece.
        if (m_claims != nullptr) {
            const ClusterRuns extents = m_claims->OtherExtents(m_data.FirstCluster);
            if (auto runs = walk(m_data.FirstCluster, m_needed, &extents); runs && *runs != walked) {
                if (auto found = tryRuns(*runs))
                    return *found;
                if (m_gaveUp)
                    return {Outcome::GaveUp, {}, {}};
            }
        }
        if (m_gaveUp)
            return {Outcome::GaveUp, {}, {}};
        FragmentSearchResult result = fragments(walked, damaged);
        // A file written over an older deleted one can have a fragment that
        // begins where that one's data began: when nothing verified with the
        // claims kept, the same search again with such clusters allowed as a
        // fragment's start. Only a sequence the check verifies is taken, so a
        // claim relaxed can cost time but never make a wrong file verified.
        if (result.Ended == Outcome::NotFound && m_claims != nullptr) {
            m_relaxed = true;
            result = fragments(walked, damaged);
        }
        return result;
    }

private:
    // One fragment more at a time: the sequence so far, kept whole up to
    // `fixed` clusters, whose check failed at `failedAt`.
    FragmentSearchResult fragments(const ClusterRuns& walked, const Verdict& damaged)
    {
        using Outcome = FragmentSearchResult::Outcome;
        ClusterRuns sequence = walked;
        std::uint64_t fixed = 0;
        std::uint64_t failedAt = damaged.DamagedAt;
        for (unsigned fragments = 2; fragments <= kMaxFragments; ++fragments) {
            std::optional<Candidate> furthest;
            const std::uint64_t holding = std::min<std::uint64_t>(failedAt / m_clusterBytes, m_needed - 1);
            Boundaries boundaries(holding, fixed, m_needed);
            for (std::optional<std::uint64_t> next = boundaries.Next(); next; next = boundaries.Next()) {
                const std::uint64_t k = *next;
                // Walks that all fail check nothing: the bounds are looked
                // at here too, not only before a check.
                if (outOfBounds())
                    return {Outcome::GaveUp, {}, {}};
                const ClusterRuns prefix = firstClusters(sequence, k);
                m_windows.Keep(k); // every candidate of this boundary begins with these clusters
                const std::uint32_t last = clusterAt(sequence, k - 1);
                for (std::uint64_t gap = 0; gap <= kMaxFragmentGap; ++gap) {
                    const std::uint64_t start = std::uint64_t{last} + 1 + gap;
                    if (start > m_volume.ClusterCount() + 1)
                        break;
                    const auto first = static_cast<std::uint32_t>(start);
                    if (!m_free.Free(first) || (!m_relaxed && claimed(first)))
                        continue;
                    std::optional<ClusterRuns> rest = walk(first, m_needed - k, nullptr);
                    if (m_gaveUp)
                        return {Outcome::GaveUp, {}, {}};
                    if (!rest)
                        break; // the free clusters from here on are too few, and from further on fewer
                    ClusterRuns candidate = prefix;
                    for (const ClusterRun& run : *rest)
                        for (std::uint32_t i = 0; i < run.Count; ++i)
                            AppendCluster(candidate, run.First + i);
                    if (candidate == sequence)
                        continue;
                    const Verdict verdict = check(candidate);
                    if (verdict.IsVerified())
                        return {Outcome::Found, std::move(candidate), verdict};
                    if (m_gaveUp)
                        return {Outcome::GaveUp, {}, {}};
                    // Bytes past the boundary that the check accepted: this
                    // next fragment is likely right, up to its own end.
                    if (verdict.Kind == VerdictKind::Damaged && verdict.DamagedAt >= (k + 1) * m_clusterBytes &&
                        (!furthest || verdict.DamagedAt > furthest->failedAt))
                        furthest = Candidate{std::move(candidate), k, verdict.DamagedAt};
                }
            }
            if (!furthest)
                return {Outcome::NotFound, {}, {}};
            sequence = std::move(furthest->runs);
            fixed = furthest->boundary;
            failedAt = furthest->failedAt;
        }
        return {Outcome::NotFound, {}, {}};
    }

    struct Candidate {
        ClusterRuns runs;
        std::uint64_t boundary; // clusters kept of the sequence before it
        std::uint64_t failedAt;
    };

    bool claimed(std::uint32_t cluster)
    {
        return m_claims != nullptr && m_claims->BeginsOther(cluster, m_data.FirstCluster);
    }

    // `count` clusters from `from` on: each free one that begins no other
    // deleted file's data and lies in none of `avoid` (sorted runs);
    // none when the data area ends first, or the search is out of bounds
    // (m_gaveUp).
    std::optional<ClusterRuns> walk(std::uint32_t from, std::uint64_t count, const ClusterRuns* avoid)
    {
        ClusterRuns runs;
        std::size_t next = 0; // the first run of `avoid` that may still hold a cluster at or past `cluster`
        for (std::uint64_t cluster = from; count > 0; ++cluster) {
            if (cluster > m_volume.ClusterCount() + 1)
                return std::nullopt;
            if (++m_work % kStepsBetweenClockReads == 0 && outOfBounds())
                return std::nullopt;
            const auto c = static_cast<std::uint32_t>(cluster);
            if (avoid != nullptr) {
                while (next < avoid->size() && std::uint64_t{(*avoid)[next].First} + (*avoid)[next].Count <= c)
                    ++next;
                if (next < avoid->size() && (*avoid)[next].First <= c)
                    continue;
            }
            if (!m_free.Free(c) || (c != from && claimed(c)))
                continue;
            AppendCluster(runs, c);
            --count;
        }
        return runs;
    }

    // Checks the bytes of `runs`, or returns the result when they verify.
    std::optional<FragmentSearchResult> tryRuns(const ClusterRuns& runs)
    {
        const Verdict verdict = check(runs);
        if (!verdict.IsVerified())
            return std::nullopt;
        return FragmentSearchResult{FragmentSearchResult::Outcome::Found, runs, verdict};
    }

    // Past the deadline or the work bound: the search gives up from then on.
    bool outOfBounds()
    {
        if (!m_gaveUp && (m_work > m_workLimit || m_budget.Expired()))
            m_gaveUp = true;
        return m_gaveUp;
    }

    Verdict check(const ClusterRuns& runs)
    {
        m_work += ClusterTotal(runs);
        if (outOfBounds())
            return Unchecked();
        ClusterRunsSource source(m_volume, runs, m_data.Size, &m_windows);
        Verdict verdict = CheckContent(source, m_budget);
        // A check cut short by the deadline says nothing of the candidate.
        if (verdict.Kind == VerdictKind::Unchecked && m_budget.Expired())
            m_gaveUp = true;
        return verdict;
    }

    FAT& m_volume;
    const EntryData& m_data;
    DeletedClaims* m_claims;
    FreeMap m_free;
    std::uint32_t m_clusterBytes;
    std::uint64_t m_needed;
    CheckBudget m_budget;
    ClusterWindowCache m_windows;
    std::uint64_t m_workLimit;
    std::uint64_t m_work = 0;
    bool m_gaveUp = false;
    bool m_relaxed = false; // a claimed cluster may begin a fragment
    // A walk looks at the clock once per this many clusters, and at the work
    // bound at the same time.
    static constexpr std::uint64_t kStepsBetweenClockReads = 4096;
};

} // namespace

FragmentSearchResult SearchFragments(FAT& volume, const EntryData& data, const ClusterRuns& walked,
                                     const Verdict& damaged, DeletedClaims* claims, const SearchBounds& bounds)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume);
    Search search(volume, data, claims, bounds);
    FragmentSearchResult result = search.Run(walked, damaged);
    result.Work = search.Work();
    return result;
}

} // namespace kestrine
