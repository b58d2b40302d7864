#include "volume/RunsDigests.h"

namespace kestrine {

std::vector<Digest> DigestsOfRuns(FAT& volume, const ClusterRuns& runs, std::uint64_t size,
                                  std::span<const DigestKind> kinds, bool keepGoing)
{
    const ReadAheadScope operation(volume);
    ClusterRunsSource source(volume, runs, size);
    UnreadableBytes unreadable; // said by the recovery that wrote the file
    if (keepGoing)
        source.KeepGoing(&unreadable);
    return DigestsOf(source, kinds);
}

} // namespace kestrine
