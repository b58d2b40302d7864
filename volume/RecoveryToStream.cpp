#include "volume/RecoveryToStream.h"

#include <algorithm>
#include <vector>

namespace kestrine {

namespace {

// Hands out one cluster's room at a time and writes the cluster before the
// next is read, cut at the file's size.
class StreamSink final : public ClusterSink {
public:
    StreamSink(std::ostream& out, std::uint64_t size) : out_(out), remaining_(size) {}

    std::uint8_t* Room(std::size_t bytes) override
    {
        if (!flush())
            return nullptr;
        cluster_.resize(bytes);
        pending_ = bytes;
        return cluster_.data();
    }

    bool flush()
    {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(pending_, remaining_));
        out_.write(reinterpret_cast<const char*>(cluster_.data()), static_cast<std::streamsize>(take));
        remaining_ -= take;
        pending_ = 0;
        return static_cast<bool>(out_);
    }

    // What no cluster could fill is written as zero bytes.
    bool zeroRest()
    {
        const std::vector<char> zeros(64 * 1024, 0);
        while (remaining_ > 0 && out_) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), remaining_));
            out_.write(zeros.data(), static_cast<std::streamsize>(take));
            remaining_ -= take;
        }
        return static_cast<bool>(out_.flush());
    }

private:
    std::ostream& out_;
    std::uint64_t remaining_;
    std::vector<std::uint8_t> cluster_;
    std::size_t pending_ = 0;
};

} // namespace

Collection RecoverIntoStream(FAT& volume, const EntryData& data, const ClusterRuns& runs, std::ostream& out,
                             UnreadableBytes* keepGoing)
{
    StreamSink sink(out, data.Size);
    const Collection collected = CollectClusters(volume, runs, data.Size, sink, keepGoing);
    if (collected == Collection::Stopped || !sink.flush() || !sink.zeroRest())
        return Collection::Stopped;
    return collected;
}

} // namespace kestrine
