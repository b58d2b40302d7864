#include "volume/RecoveredFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kestrine {

FileTimes RecoveredTimes(const EntryTimes& times) { return {ModifiedAt(times), AccessedOn(times)}; }

WriteResult WriteRecoveredFile(const CollectedFile& file, const std::string& path, Replace replace,
                               const SaveGuard& guard, const FileTimes& times)
{
    return WriteFileAt(path, replace, guard, file.Data, file.Size, times);
}

namespace {

// Writes the collected clusters through a staging buffer, cut at the
// file's size; the last cluster is usually only partly the file's.
class FileSink final : public ClusterSink {
public:
    FileSink(StagedFile& file, std::uint32_t size) : file_(file), remaining_(size) { staging_.resize(kStaging); }

    std::uint8_t* Room(std::size_t bytes) override
    {
        if (broken_)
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
            return count; // the last cluster may have been cut at the size: nothing more is wanted of it
        }
        const std::uint32_t whole = static_cast<std::uint32_t>(static_cast<std::uint64_t>(copied) / clusterBytes);
        if (!file_.RewindTo(start + std::uint64_t{whole} * clusterBytes)) {
            broken_ = true; // the next write would land in the wrong place
            return 0;
        }
        remaining_ -= std::uint64_t{whole} * clusterBytes;
        return whole;
    }

private:
    static constexpr std::size_t kStaging = std::size_t{1} << 20;
    static constexpr std::uint64_t kShortestCopy = std::uint64_t{256} << 10;
    StagedFile& file_;
    std::uint64_t remaining_;
    std::vector<std::uint8_t> staging_;
    std::size_t staged_ = 0;
    bool copies_ = true;
    bool broken_ = false;
};

WriteResult failure(WriteOutcome outcome, int error = 0)
{
    return {outcome, error != 0 ? std::strerror(error) : std::string(), {}};
}

} // namespace

StreamedRecovery RecoverIntoFile(FAT& volume, const EntryData& data, const std::string& path, Replace replace,
                                 const SaveGuard& guard, const FileTimes& times, const PlanOptions& planning)
{
    if (WriteResult refused = CheckTarget(path, replace, guard); refused.outcome != WriteOutcome::Written)
        return {std::move(refused), false, {}};

    // The plan reads the file's bytes for its check before the target is
    // made: a read that fails there leaves nothing behind either.
    RecoveryPlan plan = PlanRecovery(volume, data, planning);
    StagedFile staged(path, guard);
    if (staged.Opened().outcome != WriteOutcome::Written)
        return {staged.Opened(), false, std::move(plan)};

    FileSink sink(staged, data.Size);
    const Collection collected = CollectClusters(volume, plan.Runs, data.Size, sink);
    // What no cluster could fill is zero bytes, left as a hole.
    const bool written =
        collected != Collection::Stopped && sink.flush() && (sink.remaining() == 0 || staged.ExtendTo(data.Size));
    if (written)
        staged.SetTimes(times);
    const bool closed = staged.Close();
    if (!written || !closed)
        return {failure(WriteOutcome::WriteFailed, staged.Error()), false, std::move(plan)};
    if (WriteResult placed = staged.PlaceAs(path, replace); placed.outcome != WriteOutcome::Written)
        return {std::move(placed), false, std::move(plan)};
    return {WriteResult{}, collected == Collection::PartiallyDestroyed, std::move(plan)};
}

} // namespace kestrine
