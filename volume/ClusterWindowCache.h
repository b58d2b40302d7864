// The windows of clusters that the candidates of one fragment search share.
// Every candidate of a search with the same boundary begins with the same
// clusters, and a check reads a file from its first byte, so without this
// each candidate reads that first fragment from the disk anew. The volume
// is only ever read, so a window's bytes are known by its first cluster and
// its length. Only windows within the shared first fragment are kept, and
// no more than kMaxBytes of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kestrine {

class ClusterWindowCache {
public:
    static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

    // Forgets every window, and from now on keeps those that lie within the
    // file's first `clusters` clusters.
    void Keep(std::uint64_t clusters)
    {
        windows_.clear();
        bytes_ = 0;
        keep_ = clusters;
    }

    // Whether a window of `count` clusters from the file's `index`th one
    // would be kept.
    bool Keeps(std::uint64_t index, std::uint64_t count) const { return index + count <= keep_; }

    // The bytes of the window of `count` clusters from disk cluster `first`;
    // null when not held.
    const std::vector<std::uint8_t>* Find(std::uint32_t first, std::uint64_t count) const
    {
        const auto found = windows_.find({first, count});
        return found == windows_.end() ? nullptr : &found->second;
    }

    // Keeps a copy of a window's bytes while there is room.
    void Store(std::uint32_t first, std::uint64_t count, const std::vector<std::uint8_t>& bytes)
    {
        if (bytes_ + bytes.size() > kMaxBytes)
            return;
        windows_.emplace(std::pair{first, count}, bytes);
        bytes_ += bytes.size();
    }

private:
    std::map<std::pair<std::uint32_t, std::uint64_t>, std::vector<std::uint8_t>> windows_;
    std::size_t bytes_ = 0;
    std::uint64_t keep_ = 0;
};

} // namespace kestrine
