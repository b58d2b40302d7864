#include "volume/RecoveredFileWriter.h"

#include "volume/Messages.h"
#include "volume/StagedFileSink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kestrine {

std::string RefusalMessage(const WriteResult& refused)
{
    const char* message =
        refused.outcome == WriteOutcome::OverExaminedDrive ? kOverExaminedDriveMessage : kOnExaminedDeviceMessage;
    return refused.reason.empty() ? message : std::string(message) + " (" + refused.reason + ")";
}

FileTimes RecoveredTimes(const EntryTimes& times) { return {ModifiedAt(times), AccessedOn(times)}; }

WriteResult WriteRecoveredFile(const CollectedFile& file, const std::string& path, Replace replace,
                               const SaveGuard& guard, const FileTimes& times)
{
    return WriteFileAt(path, replace, guard, file.Data, file.Size, times);
}

namespace {

WriteResult failure(WriteOutcome outcome, int error = 0)
{
    return {outcome, error != 0 ? std::strerror(error) : std::string(), {}};
}

} // namespace

StreamedRecovery RecoverIntoFile(FAT& volume, const EntryData& data, const std::string& path, Replace replace,
                                 const SaveGuard& guard, const FileTimes& times, const PlanOptions& planning)
{
    const auto [folder, name] = SplitTarget(path);
    return RecoverIntoFile(volume, data, GuardedFolder::Open(folder, guard), name, replace, guard, times, planning);
}

StreamedRecovery RecoverIntoFile(FAT& volume, const EntryData& data, const GuardedFolder& folder,
                                 const std::string& name, Replace replace, const SaveGuard& guard,
                                 const FileTimes& times, const PlanOptions& planning)
{
    if (WriteResult refused = CheckTarget(folder, name, replace, guard); refused.outcome != WriteOutcome::Written)
        return {std::move(refused), false, {}, {}};

    // The plan reads the file's bytes for its check before the target is
    // made: a read that fails there leaves nothing behind either.
    RecoveryPlan plan = PlanRecovery(volume, data, planning);
    // The front ends refuse such a size before they come here; should one
    // not, nothing is written either.
    if (!plan.Refusal.empty())
        return {WriteResult{WriteOutcome::CannotOpen, plan.Refusal, {}}, false, std::move(plan), {}};
    StagedFile staged(folder, name, guard);
    if (staged.Opened().outcome != WriteOutcome::Written)
        return {staged.Opened(), false, std::move(plan), {}};

    StagedFileSink sink(staged, data.Size);
    UnreadableBytes unreadable;
    const Collection collected =
        CollectClusters(volume, plan.Runs, data.Size, sink, planning.KeepGoing ? &unreadable : nullptr);
    // What no cluster could fill is zero bytes, left as a hole.
    const bool written =
        collected != Collection::Stopped && sink.flush() && (sink.remaining() == 0 || staged.ExtendTo(data.Size));
    if (written)
        staged.SetTimes(times);
    const bool closed = staged.Close();
    if (!written || !closed)
        return {failure(WriteOutcome::WriteFailed, staged.Error()), false, std::move(plan), {}};
    if (WriteResult placed = staged.PlaceAs(replace); placed.outcome != WriteOutcome::Written)
        return {std::move(placed), false, std::move(plan), {}};
    // The verdict answers for the bytes written: zeros in place of what
    // the collection could not read make them damaged, even where the
    // check's own reading got through.
    plan.Checked = WithUnreadable(plan.Checked, unreadable);
    const bool partly = OutcomeOf(collected, plan) == Collection::PartiallyDestroyed;
    return {WriteResult{}, partly, std::move(plan), std::move(unreadable)};
}

} // namespace kestrine
