// Where a collection puts a file's clusters when it goes into a file: a
// StagedFile, through a staging buffer, or by copies from the drive.
#pragma once

#include "platform/output/OutputFile.h"
#include "volume/FAT.h"
#include "volume/Recovery.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace kestrine {

// Writes the collected clusters through a staging buffer, cut at the
// file's size; the last cluster is usually only partly the file's.
class StagedFileSink final : public ClusterSink {
public:
    StagedFileSink(StagedFile& file, std::uint64_t size) : file_(file), remaining_(size) { staging_.resize(kStaging); }

    // Someone waiting on the collection: `cancel`, once set, stops it at
    // the next cluster; `written` counts the bytes in the file so far.
    void Watch(const std::atomic<bool>* cancel, std::atomic<std::uint64_t>* written)
    {
        cancel_ = cancel;
        written_ = written;
    }

    std::uint8_t* Room(std::size_t bytes) override
    {
        if (broken_ || (cancel_ != nullptr && cancel_->load()))
            return nullptr;
        if (staged_ + bytes > staging_.size() && !flush())
            return nullptr;
        if (bytes > staging_.size())
            staging_.resize(bytes);
        std::uint8_t* room = staging_.data() + staged_;
        staged_ += bytes;
        return room;
    }

    bool flush()
    {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(staged_, remaining_));
        if (!file_.Write({staging_.data(), take}))
            return false;
        remaining_ -= take;
        staged_ = 0;
        tally(take);
        return true;
    }

    std::uint64_t remaining() const { return remaining_; }

    // A run of clusters goes from the drive into the file without passing
    // through memory, where the drive and the file allow it (an image file
    // or a device read through a plain descriptor): what was held back is
    // written first, then the run is copied, cut at the file's size. A
    // copy cut short by a failed or short read keeps its whole clusters;
    // the rest is read cluster by cluster, and a read that fails there is
    // reported as any read. A drive that cannot copy is read throughout.
    // A short run is read too: a copy of a few clusters costs more calls
    // than the read-ahead and the staging buffer, which gather many.
    bool TakesRuns() const override { return copies_; }

    std::uint32_t TakeRun(FAT& volume, std::uint32_t first, std::uint32_t count) override
    {
        const std::uint32_t clusterBytes = volume.BytesPerCluster();
        const std::uint64_t want = std::min<std::uint64_t>(std::uint64_t{count} * clusterBytes, remaining_);
        if (want == 0)
            return count; // past the size: nothing of these clusters is written
        if (want < kShortestCopy || !flush())
            return 0; // a failed flush fails Room the same way, which stops the collection
        const std::uint64_t start = file_.Size();
        const std::int64_t copied =
            file_.AppendCopied([&](int to, std::uint64_t at) { return volume.CopyClusters(first, want, to, at); });
        if (copied == -EOPNOTSUPP)
            copies_ = false;
        if (copied <= 0)
            return 0;
        if (static_cast<std::uint64_t>(copied) == want) {
            remaining_ -= want;
            tally(want);
            return count; // the last cluster may have been cut at the size: nothing more is wanted of it
        }
        const std::uint32_t whole = static_cast<std::uint32_t>(static_cast<std::uint64_t>(copied) / clusterBytes);
        if (!file_.RewindTo(start + std::uint64_t{whole} * clusterBytes)) {
            broken_ = true; // the next write would land in the wrong place
            return 0;
        }
        remaining_ -= std::uint64_t{whole} * clusterBytes;
        tally(std::uint64_t{whole} * clusterBytes);
        return whole;
    }

private:
    void tally(std::uint64_t bytes)
    {
        if (written_ != nullptr)
            written_->fetch_add(bytes);
    }

    static constexpr std::size_t kStaging = std::size_t{1} << 20;
    static constexpr std::uint64_t kShortestCopy = std::uint64_t{256} << 10;
    StagedFile& file_;
    std::uint64_t remaining_;
    std::vector<std::uint8_t> staging_;
    std::size_t staged_ = 0;
    bool copies_ = true;
    bool broken_ = false;
    const std::atomic<bool>* cancel_ = nullptr;
    std::atomic<std::uint64_t>* written_ = nullptr;
};

} // namespace kestrine
