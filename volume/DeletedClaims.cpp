/*
 * Indexes a volume's deleted entries by first cluster and answers whose data a cluster may hold.
 * The first question makes Claims() walk the directories and sort what ClaimGatherer collected;
 * later ones search that list. writtenOver_ runs parallel to the sorted claims_, so an index from
 * at() serves both, and the disk is read for a claim only when its state is first needed. Weigh
 * combines that state, the write times and the content verdict, and stops at the first claim that
 * stands.
 */
#include "volume/DeletedClaims.h"

#include "content/CheckContent.h"
#include "volume/DeletedDirectory.h"
#include "volume/DirectoryTree.h"
#include "volume/Recovery.h"
#include "volume/TextEncoding.h"

#include <algorithm>

namespace kestrine {

namespace {

// Gathers the deleted entries of every directory the walk lists; a
// directory read in part gives what was read of it.
class ClaimGatherer final : public EveryRowVisitor {
public:
    ClaimGatherer(const FAT& volume, std::vector<DeletedClaim>& claims) : volume_(volume), claims_(claims) {}

    void Listed(const std::vector<PathStep>& /*path*/, const std::vector<EntryRow>& rows) override
    {
        for (const EntryRow& row : rows) {
            // An entry whose first cluster lies outside the data area, such as the 0 FAT stores
            // for an empty file, has no cluster to claim.
            if (!IsDeletedKind(row.Kind) || !volume_.IsDataCluster(row.Data.FirstCluster))
                continue;
            // With 4096-byte clusters a file of 10000 bytes claims 3. The cap keeps a damaged,
            // huge size from overflowing the 32-bit count.
            const auto clusters = static_cast<std::uint32_t>(
                row.Kind == kDeletedFile
                    ? std::min<std::uint64_t>(ClustersNeeded(row.Data.Size, volume_.BytesPerCluster()),
                                              volume_.ClusterCount())
                    : 1);
            claims_.push_back({row.Data.FirstCluster, clusters, row.Kind == kDeletedFile ? row.Data.Size : 0,
                               row.Data.Written, row.Data.NamedType,
                               row.LongName.empty() ? row.ShortText : Utf16ToUtf8(row.LongName),
                               row.Kind == kDeletedDirectory});
        }
    }

private:
    const FAT& volume_;
    std::vector<DeletedClaim>& claims_;
};

// The claim of `own` itself: the same first cluster, size and time (an
// entry listed twice, or a twin no check could tell apart).
bool isOwn(const DeletedClaim& claim, const EntryData& own)
{
    // Unknown times (0) are equal too, so two undated entries with the same cluster and size count
    // as one file.
    return claim.FirstCluster == own.FirstCluster && claim.Size == own.Size && claim.Written == own.Written;
}

const char* noun(const DeletedClaim& claim) { return claim.Directory ? "folder" : "file"; }

bool firstClusterBefore(const DeletedClaim& a, const DeletedClaim& b) { return a.FirstCluster < b.FirstCluster; }

// Both times known, and `a` written strictly before `b`.
bool writtenBefore(std::uint64_t a, std::uint64_t b) { return a != 0 && b != 0 && a < b; }

} // namespace

bool ReadsEveryByte(const Verdict& verdict)
{
    // Says nothing of whether the check passed; Weigh asks IsVerified() as well.
    return verdict.Type == "JPEG" || verdict.Type == "PNG" || verdict.Type == "GIF" || verdict.Type == "ZIP";
}

const std::vector<DeletedClaim>& DeletedClaims::Claims()
{
    if (!built_) {
        ClaimGatherer gatherer(volume_, claims_);
        WalkDirectoryTree(volume_, 0, EntryFilter::DeletedOnly, Descend::IntoDeleted, gatherer);
        // The binary search in at() needs this order. The stable sort leaves claims on the same
        // cluster in the order the walk met them.
        std::stable_sort(claims_.begin(), claims_.end(), firstClusterBefore);
        // Slots go by position in the sorted list, so they are laid out only after the sort.
        writtenOver_.assign(claims_.size(), -1);
        built_ = true;
    }
    return claims_;
}

std::pair<std::size_t, std::size_t> DeletedClaims::at(std::uint32_t cluster)
{
    const std::vector<DeletedClaim>& claims = Claims();
    // The probe carries only a first cluster, all the comparison looks at. With claims at 5, 9, 9
    // and 12, cluster 9 gives [1, 3) and cluster 7 the empty range [1, 1).
    const auto [first, last] =
        std::equal_range(claims.begin(), claims.end(), DeletedClaim{cluster}, firstClusterBefore);
    return {static_cast<std::size_t>(first - claims.begin()), static_cast<std::size_t>(last - claims.begin())};
}

bool DeletedClaims::writtenOver(std::size_t index)
{
    // Indexes claims_ directly, so Claims() must have run before. A read that raises leaves the
    // slot at -1, and the next question tries again.
    if (writtenOver_[index] < 0) {
        const DeletedClaim& claim = claims_[index];
        bool over = false;
        // A folder's first cluster begins with its "." entry while it holds
        // the folder.
        if (claim.Directory)
            over = DeletedDirectoryStateOf(volume_, claim.FirstCluster) != DeletedDirectoryState::Opens;
        // Only a name that says a type with a check can be held to it; text
        // and names of no known type say nothing of the bytes.
        else if (!claim.NamedType.empty() && claim.NamedType != "text" && claim.Size != 0) {
            // As if written in one piece: a frame chain may run past its first cluster.
            ClusterRunsSource first(volume_, {{claim.FirstCluster, claim.Clusters}}, claim.Size);
            // Bytes of no recognised type differ from the named type as well, and so count as
            // written over.
            over = BeginsAs(first) != claim.NamedType;
        }
        writtenOver_[index] = over ? 1 : 0;
    }
    return writtenOver_[index] == 1;
}

bool DeletedClaims::BeginsOther(std::uint32_t cluster, const EntryData& own)
{
    const auto [first, last] = at(cluster);
    for (std::size_t i = first; i < last; ++i) {
        const DeletedClaim& claim = claims_[i];
        if (isOwn(claim, own))
            continue;
        // On own's first cluster only a claim known to be newer counts: with own written at 100,
        // one at 120 does, while one at 80 or 0 is passed over. On other clusters age plays no
        // part.
        if (cluster == own.FirstCluster && !writtenBefore(own.Written, claim.Written))
            continue; // an earlier version of it, or of no known time
        return true;
    }
    return false;
}

bool DeletedClaims::MayBeSetAside(std::uint32_t cluster, const EntryData& own)
{
    // Every other entry's claim here must pass, so one that fails decides the answer; a cluster
    // without claims gives true.
    const auto [first, last] = at(cluster);
    for (std::size_t i = first; i < last; ++i) {
        const DeletedClaim& claim = claims_[i];
        if (isOwn(claim, own))
            continue;
        // The time comparison comes first because it is free, while writtenOver may read the disk.
        // An unknown time on either side leaves the decision to that read.
        if (!writtenBefore(claim.Written, own.Written) && !writtenOver(i))
            return false;
    }
    return true;
}

WeighedClaims DeletedClaims::Weigh(const ClusterRuns& runs, std::uint64_t size, const EntryData& own,
                                   const Verdict& verdict)
{
    WeighedClaims weighed;
    const std::vector<DeletedClaim>& claims = Claims();
    const std::uint64_t needed = ClustersNeeded(size, volume_.BytesPerCluster());
    std::uint64_t index = 0; // the file's cluster index of the run's first
    for (const ClusterRun& run : runs) {
        // Runs may hold more clusters than the size needs; claims on the surplus do not touch the
        // file and are not weighed.
        if (index >= needed)
            break;
        const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(run.Count, needed - index));
        // When no claim begins at run.First, at() still gives the position of the next higher one,
        // so the loop meets each claim inside the run. The 64-bit sum cannot wrap.
        for (std::size_t i = at(run.First).first;
             i < claims.size() && claims[i].FirstCluster < std::uint64_t{run.First} + count; ++i) {
            const DeletedClaim& claim = claims[i];
            if (isOwn(claim, own))
                continue;
            // For runs 2-9,14-15 a claim on cluster 15 has index 8 and offset 1, so it falls on
            // the file's cluster 9.
            const std::uint64_t within = index + (claim.FirstCluster - run.First);
            const std::string cluster = "cluster " + std::to_string(claim.FirstCluster);
            std::string why;
            // Tested before the times, since a start already written over settles the claim
            // whatever its age.
            if (writtenOver(i)) {
                why = cluster + " began the deleted " + noun(claim) + " " + claim.Name +
                      (claim.Directory ? std::string(", which it no longer holds")
                                       : ", whose bytes no longer begin as the " + claim.NamedType + " its name says");
            } else if (writtenBefore(claim.Written, own.Written) && within == 0) {
                // Position 0 is own's first cluster, where the later-written file holds the
                // cluster without help from the verdict.
                why = cluster + " also began the older deleted " + noun(claim) + " " + claim.Name;
            } else if (writtenBefore(claim.Written, own.Written) && verdict.IsVerified() && ReadsEveryByte(verdict)) {
                why = cluster + " began the older deleted " + noun(claim) + " " + claim.Name + ", and the " +
                      verdict.Type + " check reads through it";
            } else {
                // Runs go in file order and claims ascend within a run, so the first claim to
                // stand marks the lowest file cluster in doubt. SetAside keeps the reasons
                // gathered before it.
                weighed.OthersFrom = within;
                weighed.Stands = cluster + " begins the " +
                                 (writtenBefore(own.Written, claim.Written) ? "newer " : std::string()) + "deleted " +
                                 noun(claim) + " " + claim.Name + "'s data";
                return weighed;
            }
            weighed.SetAside += (weighed.SetAside.empty() ? "" : "; ") + why;
        }
        index += count;
    }
    return weighed;
}

ClusterRuns DeletedClaims::OtherExtents(const EntryData& own)
{
    ClusterRuns extents;
    for (const DeletedClaim& claim : Claims()) {
        if (claim.FirstCluster == own.FirstCluster)
            continue;
        const std::uint64_t end = std::uint64_t{claim.FirstCluster} + claim.Clusters;
        // Claims ascend by first cluster, so only the last extent can overlap or touch the next.
        // Cluster 10 with 5 clusters, then 12 with 6, ends at 18 and becomes 10 with 8. The
        // maximum keeps a short claim inside a long one from shrinking it.
        if (!extents.empty() && claim.FirstCluster <= std::uint64_t{extents.back().First} + extents.back().Count) {
            ClusterRun& last = extents.back();
            last.Count = static_cast<std::uint32_t>(std::max<std::uint64_t>(last.Count, end - last.First));
        } else {
            extents.push_back({claim.FirstCluster, claim.Clusters});
        }
    }
    return extents;
}

} // namespace kestrine
