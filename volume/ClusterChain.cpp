#include "volume/ClusterChain.h"

namespace kestrine {

std::optional<std::uint32_t> ClusterChain::Next()
{
    if (m_end != ChainEnd::Walking)
        return std::nullopt;
    if (m_walked > 0) {
        m_next = m_volume.GetFatEntry(m_next, kFirstFat);
        if (m_next >= EndOfChainMark(m_volume.FatType())) {
            m_end = ChainEnd::EndMark;
            return std::nullopt;
        }
    }
    if (!m_volume.IsDataCluster(m_next)) {
        m_end = ChainEnd::OutOfRange;
        return std::nullopt;
    }
    // A chain holds each cluster once, so one with more clusters than the
    // volume has comes back on itself.
    if (m_walked > m_volume.ClusterCount()) {
        m_end = ChainEnd::TooLong;
        return std::nullopt;
    }
    ++m_walked;
    return m_next;
}

} // namespace kestrine
