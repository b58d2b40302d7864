#include "volume/ClusterChain.h"

namespace kestrine {

std::optional<std::uint32_t> ClusterChain::Next()
{
    if (end_ != ChainEnd::Walking)
        return std::nullopt;
    if (walked_ > 0) {
        next_ = volume_.GetFatEntry(next_, kFirstFat);
        if (next_ >= EndOfChainMark(volume_.FatType())) {
            end_ = ChainEnd::EndMark;
            return std::nullopt;
        }
    }
    if (!volume_.IsDataCluster(next_)) {
        end_ = ChainEnd::OutOfRange;
        return std::nullopt;
    }
    // A chain holds each cluster once, so one with more clusters than the
    // volume has comes back on itself.
    if (walked_ > volume_.ClusterCount()) {
        end_ = ChainEnd::TooLong;
        return std::nullopt;
    }
    ++walked_;
    return next_;
}

} // namespace kestrine
