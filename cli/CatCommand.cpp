#include "cli/CatCommand.h"

#include "cli/DirectoryPath.h"
#include "cli/EntryByAddress.h"
#include "cli/ExitCodes.h"
#include "cli/RecoverCommand.h"
#include "volume/ChainRuns.h"
#include "volume/Messages.h"
#include "volume/RecoveryToStream.h"
#include "volume/TextEncoding.h"

namespace kestrine::cli {

namespace {

std::string describe(const EntryRow& row)
{
    std::string text = (IsDeletedKind(row.Kind) ? "deleted " : "") + row.ShortText;
    if (!row.LongName.empty())
        text += " (" + Utf16ToUtf8(row.LongName) + ")";
    return text + " at cluster " + row.ClusterText;
}

// The entry --address names, or else the one PATH names. A live entry of
// that name comes before deleted ones: a deleted file's name lost its first
// letter and is told apart by its '?' or by --cluster. Throws CommandError
// (exit 4) for no entry and for several that --cluster does not tell apart.
EntryRow findEntry(FAT& volume, const CatOptions& options)
{
    if (!options.address.empty()) {
        const std::optional<EntryAddress> address = ParseAddress(options.address);
        if (!address)
            throw CommandError{kExitUsage, "--address " + options.address + ": not DIRCLUSTER:SLOT, e.g. 2:17"};
        const std::optional<AddressedEntry> found = FindByAddress(volume, *address);
        if (!found)
            throw CommandError{kExitNoSuchEntry, options.address + ": no listed entry has this address (ls "
                                                                   "--recursive --into-deleted --tsv shows every "
                                                                   "address)"};
        return found->Row;
    }
    const std::size_t cut = options.path.find_last_of("/\\");
    const std::string dirPath = cut == std::string::npos ? "/" : options.path.substr(0, cut + 1);
    const std::vector<std::string> parts = SplitPath(options.path);
    if (parts.empty() || (cut != std::string::npos && cut + 1 == options.path.size()))
        throw CommandError{kExitUsage, options.path + ": name a file, e.g. /DOCS/Readme.txt"};
    const std::string& name = parts.back();
    const DirectoryRef dir = ResolveDirectory(volume, dirPath, options.path);

    std::vector<EntryRow> rows;
    ListDirectory(volume, dir.At(), EntryFilter::All, rows);
    std::vector<const EntryRow*> live, deleted;
    for (const EntryRow& row : rows)
        if (row.Caption != kParentCaption && MatchRow(row, name) != 0 &&
            (!options.cluster || row.Data.FirstCluster == *options.cluster))
            (IsDeletedKind(row.Kind) ? deleted : live).push_back(&row);
    const std::vector<const EntryRow*>& candidates = live.empty() ? deleted : live;

    if (candidates.empty())
        throw CommandError{kExitNoSuchEntry,
                           options.path + ": no file \"" + name + "\" in " +
                               DecodeToUtf8(volume.ShortNameCodePage(), dir.Path) +
                               (options.cluster ? " at cluster " + std::to_string(*options.cluster) : "")};
    if (candidates.size() > 1) {
        std::string list;
        for (const EntryRow* row : candidates)
            list += "\n  " + describe(*row);
        throw CommandError{kExitNoSuchEntry, options.path + ": " + std::to_string(candidates.size()) +
                                                 " files have that name; pick one with --cluster:" + list};
    }
    return *candidates.front();
}

// A directory, and a deleted file that cannot be undeleted, are refused
// (exit 4).
int cat(FAT& volume, const CatOptions& options, std::ostream& out, std::ostream& err)
{
    const EntryRow row = findEntry(volume, options);
    if (row.Kind == kDirectory || row.Kind == kDeletedDirectory)
        throw CommandError{kExitNoSuchEntry, options.path + ": is a directory; cat writes the bytes of a file"};
    if (row.Kind == kDeletedFile && row.Condition != kRecoverable)
        throw CommandError{kExitNoSuchEntry, options.path + ": " + kCannotUndeleteMessage};
    ClusterRuns runs;
    if (row.Kind == kDeletedFile) {
        DeletedClaims claims(volume);
        RecoverOptions recovering;
        recovering.plain = options.plain;
        recovering.searchSeconds = options.searchSeconds;
        recovering.keepGoing = options.keepGoing;
        runs = PlanRecovery(volume, row.Data, PlanningFor(recovering, claims)).Runs;
    } else if (row.Data.Size > 0) {
        runs = ChainRuns(volume, row.Data);
    }
    // An empty live file has no clusters to take: nothing to write.
    if (row.Data.Size == 0 && row.Kind == kFile)
        return kExitDone;
    UnreadableBytes unreadable;
    const Collection collected =
        RecoverIntoStream(volume, row.Data, runs, out, options.keepGoing ? &unreadable : nullptr);
    const bool holes = SayUnreadable(options.path, unreadable, err);
    switch (collected) {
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
    const ReadAheadScope run(*volume); // finding the file and reading it: one operation
    try {
        return cat(*volume, options, out, err);
    } catch (const EDiskAccess& e) {
        throw CommandError{kExitReadFailed, options.path + ": " + e.Describe()};
    }
}

} // namespace kestrine::cli
