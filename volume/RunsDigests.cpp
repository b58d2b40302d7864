#include "volume/RunsDigests.h"

namespace kestrine {

std::vector<Digest> DigestsOfRuns(FAT& volume, const ClusterRuns& runs, std::uint32_t size,
                                  std::span<const DigestKind> kinds)
{
    const ReadAheadScope operation(volume);
    ClusterRunsSource source(volume, runs, size);
    return DigestsOf(source, kinds);
}

} // namespace kestrine
