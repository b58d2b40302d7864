#include "volume/DeletedClaims.h"

#include "volume/DirectoryTree.h"
#include "volume/Recovery.h"

#include <algorithm>

namespace kestrine {

namespace {

// Gathers the deleted entries of every directory the walk lists; a
// directory read in part gives what was read of it.
class ClaimGatherer final : public DirectoryTreeVisitor {
public:
    ClaimGatherer(const FAT& volume, std::vector<DeletedClaim>& claims) : volume_(volume), claims_(claims) {}

    void Listed(const std::vector<PathStep>& /*path*/, const std::vector<EntryRow>& rows) override
    {
        for (const EntryRow& row : rows) {
            if (!IsDeletedKind(row.Kind) || !volume_.IsDataCluster(row.Data.FirstCluster))
                continue;
            const auto clusters = static_cast<std::uint32_t>(
                row.Kind == kDeletedFile
                    ? std::min<std::uint64_t>(ClustersNeeded(row.Data.Size, volume_.BytesPerCluster()),
                                              volume_.ClusterCount())
                    : 1);
            claims_.push_back({row.Data.FirstCluster, clusters});
        }
    }
    void Unreadable(const std::vector<PathStep>& path, const std::vector<EntryRow>& rows,
                    const EDiskAccess& /*failure*/) override
    {
        Listed(path, rows);
    }
    void TooDeep(const std::vector<PathStep>& /*path*/) override {}

private:
    const FAT& volume_;
    std::vector<DeletedClaim>& claims_;
};

} // namespace

const std::vector<DeletedClaim>& DeletedClaims::Claims()
{
    if (!built_) {
        ClaimGatherer gatherer(volume_, claims_);
        WalkDirectoryTree(volume_, 0, EntryFilter::DeletedOnly, Descend::IntoDeleted, gatherer);
        std::sort(claims_.begin(), claims_.end(),
                  [](const DeletedClaim& a, const DeletedClaim& b) { return a.FirstCluster < b.FirstCluster; });
        built_ = true;
    }
    return claims_;
}

bool DeletedClaims::BeginsOther(std::uint32_t cluster, std::uint32_t own)
{
    if (cluster == own)
        return false;
    const std::vector<DeletedClaim>& claims = Claims();
    const auto at = std::lower_bound(claims.begin(), claims.end(), cluster,
                                     [](const DeletedClaim& c, std::uint32_t v) { return c.FirstCluster < v; });
    return at != claims.end() && at->FirstCluster == cluster;
}

ClusterRuns DeletedClaims::OtherExtents(std::uint32_t own)
{
    ClusterRuns extents;
    for (const DeletedClaim& claim : Claims()) {
        if (claim.FirstCluster == own)
            continue;
        const std::uint64_t end = std::uint64_t{claim.FirstCluster} + claim.Clusters;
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
