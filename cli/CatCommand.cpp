#include "cli/CatCommand.h"

#include "cli/DirectoryPath.h"
#include "cli/EntryByAddress.h"
#include "cli/EntryByPath.h"
#include "cli/ExitCodes.h"
#include "cli/Recovering.h"
#include "volume/ChainRuns.h"
#include "volume/Messages.h"
#include "volume/RecoveryToStream.h"
#include "volume/TextEncoding.h"

namespace kestrine::cli {

namespace {

// The entry --address names, or else the one PATH names: a live entry of
// that name comes before deleted ones (a deleted file's name lost its
// first letter and is told apart by its '?' or by --cluster).
EntryRow findEntry(FAT& volume, const CatOptions& options)
{
    if (!options.address.empty())
        return EntryAtAddress(volume, options.address).Row;
    return EntryAtPath(volume, options.path, options.cluster, NamedKinds::LiveFirst);
}

// A directory, and a deleted file that cannot be undeleted, are refused
// (exit 4).
int cat(FAT& volume, const CatOptions& options, std::ostream& out, std::ostream& err)
{
    const EntryRow row = findEntry(volume, options);
    if (row.Kind == kDirectory || row.Kind == kDeletedDirectory)
        throw CommandError{kExitNoSuchEntry, options.path + ": is a directory; cat writes the bytes of a file"};
    if (row.Kind == kDeletedFile && !CanRecover(row))
        throw CommandError{kExitNoSuchEntry, options.path + ": " + kCannotUndeleteMessage};
    // A live file too: exFAT's 64-bit size could otherwise have exabytes of
    // zeros written after its chain.
    RefuseSizeBeyondVolume(volume, options.path, row.Data);
    // A live file's plan is its chain alone.
    RecoveryPlan plan;
    if (row.Kind == kDeletedFile) {
        DeletedClaims claims(volume);
        plan = PlanRecovery(volume, row.Data,
                            PlanningFor({options.plain, options.searchSeconds, options.keepGoing}, claims));
    } else if (row.Data.Size > 0) {
        plan.Runs = ChainRuns(volume, row.Data);
    }
    // An empty live file has no clusters to take: nothing to write.
    if (row.Data.Size == 0 && row.Kind == kFile)
        return kExitDone;
    UnreadableBytes unreadable;
    const Collection collected =
        RecoverIntoStream(volume, row.Data, plan.Runs, out, options.keepGoing ? &unreadable : nullptr);
    const bool holes = SayUnreadable(options.path, unreadable, err);
    switch (OutcomeOf(collected, plan)) {
    case Collection::Whole: return holes ? kExitPartiallyDestroyed : kExitDone;
    case Collection::PartiallyDestroyed:
        err << "kestrine-cli: " << options.path << ": "
            << (row.Kind == kDeletedFile ? kPartiallyDestroyedMessage
                                         : "its FAT chain ends before its size; the rest was written as zero bytes")
            << '\n';
        return kExitPartiallyDestroyed;
    case Collection::Stopped: break;
    }
    throw CommandError{kExitWriteFailed, std::string("standard output: ") + kWritingFailedMessage};
}

} // namespace

int RunCat(CatOptions options, std::ostream& out, std::ostream& err)
{
    if (!options.address.empty())
        options.path = options.address; // what the messages name
    const std::unique_ptr<FAT> volume = MountSource(options.source, options.partition, err, options.codePage);
    volume->SetLostFoldersListed(options.lost);
    const ReadAheadScope run(*volume); // finding the file and reading it: one operation
    try {
        return cat(*volume, options, out, err);
    } catch (const EDiskAccess& e) {
        throw CommandError{kExitReadFailed, options.path + ": " + e.Describe()};
    }
}

} // namespace kestrine::cli
