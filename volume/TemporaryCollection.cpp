#include "volume/TemporaryCollection.h"

#include "platform/output/GuardedFolder.h"
#include "platform/output/RangeCopy.h"
#include "volume/StagedFileSink.h"

#include <cstring>

namespace kestrine {

TemporaryCollection CollectToTemporaryFile(FAT& volume, const EntryData& data, const SaveGuard& guard,
                                           const PlanOptions& planning, const std::atomic<bool>* cancel,
                                           std::atomic<std::uint64_t>* collectedBytes)
{
    TemporaryCollection collection;
    collection.size = data.Size;
    // No file of zeros past all the volume holds (SizeRefusal): the front
    // end says why before it comes here.
    if (!SizeRefusal(volume, data.Size).empty())
        return collection;
    auto file = std::make_unique<StagedFile>(StagedFile::Unnamed{}, guard);
    if (file->Opened().outcome != WriteOutcome::Written)
        return collection;
    // The check reads the file's bytes before the copy into the temporary
    // file does; within one operation the second read is the cache's.
    const ReadAheadScope operation(volume);
    collection.plan = PlanRecovery(volume, data, planning);
    StagedFileSink sink(*file, data.Size);
    sink.Watch(cancel, collectedBytes);
    collection.collected = OutcomeOf(CollectClusters(volume, collection.plan.Runs, data.Size, sink,
                                                     planning.KeepGoing ? &collection.unreadable : nullptr),
                                     collection.plan);
    collection.plan.Checked = WithUnreadable(collection.plan.Checked, collection.unreadable);
    if (collection.collected != Collection::Stopped && !sink.flush())
        collection.collected = Collection::Stopped;
    collection.file = std::move(file);
    return collection;
}

WriteResult WriteTemporaryCollection(const TemporaryCollection& collection, const std::string& path, Replace replace,
                                     const SaveGuard& guard, const FileTimes& times)
{
    // The folder is opened once, as the dialog named it, and judged; all
    // else is made relative to it.
    const auto [folderPath, name] = SplitTarget(path);
    const GuardedFolder folder = GuardedFolder::Open(folderPath, guard);
    if (WriteResult refused = CheckTarget(folder, name, replace, guard); refused.outcome != WriteOutcome::Written)
        return refused;
    StagedFile staged(folder, name, guard);
    if (staged.Opened().outcome != WriteOutcome::Written)
        return staged.Opened();
    const StagedFile& from = *collection.file;
    const std::uint64_t length = from.Size();
    const std::int64_t copied = length == 0 ? 0 : staged.AppendCopied([&](int to, std::uint64_t at) {
        return CopyRange(from.Descriptor(), 0, to, at, length);
    });
    // What no cluster could fill is zero bytes, left as a hole.
    const bool written = static_cast<std::uint64_t>(copied) == length && staged.ExtendTo(collection.size);
    if (written)
        staged.SetTimes(times);
    const bool closed = staged.Close();
    if (!written || !closed) {
        const int error = copied < 0 ? static_cast<int>(-copied) : staged.Error();
        return {WriteOutcome::WriteFailed, error != 0 ? std::strerror(error) : std::string(), {}};
    }
    return staged.PlaceAs(replace);
}

} // namespace kestrine
