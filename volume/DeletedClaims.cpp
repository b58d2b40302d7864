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
    ClaimGatherer(const FAT& volume, std::vector<DeletedClaim>& claims) : m_volume(volume), m_claims(claims) {}

    void Listed(const std::vector<PathStep>& /*path*/, const std::vector<EntryRow>& rows) override
    {
        for (const EntryRow& row : rows) {
            if (!IsDeletedKind(row.Kind) || !m_volume.IsDataCluster(row.Data.FirstCluster))
                continue;
            const auto clusters = static_cast<std::uint32_t>(
                row.Kind == kDeletedFile
                    ? std::min<std::uint64_t>(ClustersNeeded(row.Data.Size, m_volume.BytesPerCluster()),
                                              m_volume.ClusterCount())
                    : 1);
            m_claims.push_back({row.Data.FirstCluster, clusters});
        }
    }
    void Unreadable(const std::vector<PathStep>& path, const std::vector<EntryRow>& rows,
                    const EDiskAccess& /*failure*/) override
    {
        Listed(path, rows);
    }
    void TooDeep(const std::vector<PathStep>& /*path*/) override {}

private:
    const FAT& m_volume;
    std::vector<DeletedClaim>& m_claims;
};

} // namespace

const std::vector<DeletedClaim>& DeletedClaims::Claims()
{
    if (!m_built) {
        ClaimGatherer gatherer(m_volume, m_claims);
        WalkDirectoryTree(m_volume, 0, EntryFilter::DeletedOnly, Descend::IntoDeleted, gatherer);
        std::sort(m_claims.begin(), m_claims.end(),
                  [](const DeletedClaim& a, const DeletedClaim& b) { return a.FirstCluster < b.FirstCluster; });
        m_built = true;
    }
    return m_claims;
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
