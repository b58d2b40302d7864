#include "cli/RecoverCommand.h"

#include "cli/DirectoryPath.h"
#include "cli/EntryByAddress.h"
#include "cli/EntryByPath.h"
#include "cli/ExitCodes.h"
#include "cli/HashOption.h"
#include "cli/Recovering.h"
#include "platform/output/TargetNames.h"
#include "volume/Messages.h"
#include "volume/RecoveredFileWriter.h"
#include "volume/RecoveryToStream.h"
#include "volume/RunsDigests.h"
#include "volume/TextEncoding.h"

#include <filesystem>

namespace kestrine::cli {

namespace {

// The verdict of what was written, on a line of its own after the outcome.
void sayVerdict(const RecoverOptions& options, const RecoveryPlan& plan, const PlanOptions& planning, std::ostream& err)
{
    err << "kestrine-cli: " << options.path << ": " << PlanText(plan, planning) << '\n';
}

// A file written whole whose content check found it damaged ends the
// command with its own code: its bytes are not all its own.
int damagedOr(const RecoveryPlan& plan, int otherwise)
{
    return plan.Checked.Kind == VerdictKind::Damaged ? int{kExitDamaged} : otherwise;
}

// With --hash: each hash of the bytes written on a line of its own, as
// md5sum and sha256sum print them, after the verdict; `name` is the file
// written, or "-" for standard output. False when the bytes could not be
// read again for them: the file written stays, and that is said.
bool sayHashes(FAT& volume, const RecoverOptions& options, const EntryRow& row, const ClusterRuns& runs,
               const std::string& name, const PlanOptions& planning, std::ostream& err)
{
    if (options.hashes.empty())
        return true;
    try {
        for (const Digest& digest : DigestsOfRuns(volume, runs, row.Data.Size, options.hashes, planning.KeepGoing))
            err << ChecksumLine(digest, name) << '\n';
    } catch (const EDiskAccess& e) {
        err << "kestrine-cli: " << options.path << ": written, but its hashes could not be read: " << e.Describe()
            << '\n';
        return false;
    }
    return true;
}

// "-o -": the bytes go to standard output, the words to stderr.
int recoverToOutput(FAT& volume, const RecoverOptions& options, const EntryRow& row, const PlanOptions& planning,
                    std::ostream& out, std::ostream& err)
{
    RecoveryPlan plan = PlanRecovery(volume, row.Data, planning);
    UnreadableBytes unreadable;
    const Collection collected =
        RecoverIntoStream(volume, row.Data, plan.Runs, out, planning.KeepGoing ? &unreadable : nullptr);
    plan.Checked = WithUnreadable(plan.Checked, unreadable);
    switch (OutcomeOf(collected, plan)) {
    case Collection::Whole: {
        err << "kestrine-cli: " << kRecoveredMessage << '\n';
        const bool holes = SayUnreadable(options.path, unreadable, err);
        sayVerdict(options, plan, planning, err);
        const bool hashed = sayHashes(volume, options, row, plan.Runs, "-", planning, err);
        if (!hashed)
            return kExitReadFailed;
        return holes ? kExitPartiallyDestroyed : damagedOr(plan, kExitDone);
    }
    case Collection::PartiallyDestroyed:
        err << "kestrine-cli: " << options.path << ": " << kPartiallyDestroyedMessage << '\n';
        SayUnreadable(options.path, unreadable, err);
        sayVerdict(options, plan, planning, err);
        return sayHashes(volume, options, row, plan.Runs, "-", planning, err) ? kExitPartiallyDestroyed
                                                                              : kExitReadFailed;
    case Collection::Stopped: break;
    }
    throw CommandError{kExitWriteFailed, std::string("standard output: ") + kWritingFailedMessage};
}

// The entry --address names, which must be a deleted file; the messages
// after it name the address and the entry's path.
EntryRow findAddressed(FAT& volume, RecoverOptions& options)
{
    const AddressedEntry found = EntryAtAddress(volume, options.address);
    const std::string shown = DecodeToUtf8(volume.ShortNameCodePage(), found.Path);
    options.path = options.address + " (" + shown + ")";
    switch (found.Row.Kind) {
    case kFile: throw CommandError{kExitNoSuchEntry, options.path + ": is a live file, not a deleted one"};
    case kDirectory: throw CommandError{kExitNoSuchEntry, options.path + ": is a live directory, not a deleted file"};
    case kDeletedDirectory:
        throw CommandError{kExitNoSuchEntry, options.path + ": is a deleted directory; recover --all --recursive "
                                                            "--into-deleted brings back the files in it"};
    case kDeletedFile: break;
    }
    return found.Row;
}

int recover(FAT& volume, RecoverOptions options, std::ostream& out, std::ostream& err)
{
    const EntryRow row = options.address.empty()
                             ? EntryAtPath(volume, options.path, options.cluster, NamedKinds::DeletedOnly)
                             : findAddressed(volume, options);
    if (row.Kind != kDeletedFile || !CanRecover(row))
        throw CommandError{kExitNoSuchEntry, options.path + ": " + kCannotUndeleteMessage};
    RefuseSizeBeyondVolume(volume, options.path, row.Data);
    DeletedClaims claims(volume);
    const PlanOptions planning = PlanningFor({options.plain, options.searchSeconds, options.keepGoing}, claims);
    if (options.output == "-")
        return recoverToOutput(volume, options, row, planning, out, err);

    // The offered name, as the target folder's file system can hold it, in
    // the current folder or in an existing folder given with --output (as
    // cp does); any other name given with --output is used as it is.
    const std::string offered = OfferedFileName(row.CasedName, row.LongName);
    std::error_code ec;
    const std::string target = options.output.empty() ? NameFor(".", offered)
                               : std::filesystem::is_directory(options.output, ec)
                                   ? (std::filesystem::path(options.output) / NameFor(options.output, offered)).string()
                                   : options.output;
    // The guard judges the target before anything is read for it, and the
    // files as they are opened.
    const SaveGuard guard({options.source});
    const StreamedRecovery recovered =
        RecoverIntoFile(volume, row.Data, target, options.force ? Replace::Allowed : Replace::Never, guard,
                        RecoveredTimes(row.Times), planning);
    switch (recovered.write.outcome) {
    case WriteOutcome::Written: break;
    case WriteOutcome::OverExaminedDrive:
    case WriteOutcome::OnExaminedDevice:
        throw CommandError{kExitWriteFailed, target + ": " + RefusalMessage(recovered.write)};
    case WriteOutcome::AlreadyExists:
        throw CommandError{kExitWriteFailed, target + ": already exists; use --force to replace it"};
    case WriteOutcome::CannotOpen:
    case WriteOutcome::WriteFailed:
        throw CommandError{kExitWriteFailed,
                           target + ": " + kWritingFailedMessage + ": " + recovered.write.systemError};
    }
    // One outcome: whole, or partially destroyed.
    if (recovered.partiallyDestroyed)
        err << "kestrine-cli: " << options.path << ": " << kPartiallyDestroyedMessage << '\n';
    else
        err << "kestrine-cli: " << kRecoveredMessage << '\n';
    // The file is written whole; these of its bytes are zeros.
    const bool holes = SayUnreadable(options.path, recovered.unreadable, err);
    sayVerdict(options, recovered.plan, planning, err);
    const bool hashed = sayHashes(volume, options, row, recovered.plan.Runs, target, planning, err);
    out << target << '\n';
    if (!hashed)
        return kExitReadFailed;
    return recovered.partiallyDestroyed || holes ? kExitPartiallyDestroyed : damagedOr(recovered.plan, kExitDone);
}

} // namespace

int RunRecover(const RecoverOptions& options, std::ostream& out, std::ostream& err)
{
    const std::unique_ptr<FAT> volume = MountSource(options.source, options.partition, err, options.codePage);
    volume->SetLostFoldersListed(options.lost);
    const ReadAheadScope run(*volume); // finding the entry and recovering it: one operation
    try {
        return recover(*volume, options, out, err);
    } catch (const EDiskAccess& e) {
        throw CommandError{kExitReadFailed,
                           (options.address.empty() ? options.path : options.address) + ": " + e.Describe()};
    }
}

} // namespace kestrine::cli
