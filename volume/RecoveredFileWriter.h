// Writing a recovered file, through the platform's output files. The
// evidence is never the target: the save guard (platform/output/SaveGuard.h)
// judges every target before anything is emptied or written.
#pragma once

#include "platform/output/GuardedFolder.h"
#include "platform/output/OutputFile.h"
#include "volume/Recovery.h"
#include "volume/RecoveryPlan.h"

#include <string>

namespace kestrine {

// What is said about a target the save guard refused: the window's message
// for it, and the reason the guard found.
std::string RefusalMessage(const WriteResult& refused);

// The times a recovered file or folder is given: its entry's modification
// time, and its access date (at midnight). Its creation time has nowhere
// to go: Linux keeps a file's birth time, but no call sets it.
FileTimes RecoveredTimes(const EntryTimes& times);

// Writes exactly file.Size bytes to `path`: the collected clusters, then
// zero bytes for whatever no cluster could fill, and gives it `times`.
// Under Replace::Allowed an existing file is emptied and rewritten; under
// Replace::Never it is left alone. What `guard` refuses is not written.
WriteResult WriteRecoveredFile(const CollectedFile& file, const std::string& path, Replace replace,
                               const SaveGuard& guard, const FileTimes& times = {});

// The command line's way: collects a deleted file straight into `path`,
// without holding the file in memory: each long run of clusters that lie
// one after another on the disk is copied from the drive into the file
// where the drive allows it (an image file or device, not an E01 or a
// split image), the rest goes cluster by cluster through a small buffer. The data goes into a staged file beside the target, which takes
// the target's name only once it is complete: a failed read leaves no file
// behind, and under Replace::Never an existing file is never replaced (on
// FAT and exFAT too, see StagedFile::PlaceAs), with `times`. The same
// refusals as WriteRecoveredFile apply, checked before anything is read.
// What is written is what PlanRecovery under `planning` decides: the
// free-cluster walk's clusters, or those the fragment search found; the
// plan comes back with the result, its verdict for the front ends to show.
// Under planning.KeepGoing a data read that fails does not fail the
// recovery: the file is written whole, zero bytes where its sectors could
// not be read, and `unreadable` says which bytes those are; the plan's
// verdict is then at most "damaged".
struct StreamedRecovery {
    WriteResult write;
    bool partiallyDestroyed = false;
    RecoveryPlan plan; // made once the target was judged; empty for a refused one
    // The file's bytes written as zeros because their sectors could not be
    // read (KeepGoing only); empty when every sector was read.
    UnreadableBytes unreadable;
};

// `path`'s folder is opened once, as named, and judged; the staged file and
// the name are made relative to it (platform/output/GuardedFolder.h).
StreamedRecovery RecoverIntoFile(FAT& volume, const EntryData& data, const std::string& path, Replace replace,
                                 const SaveGuard& guard, const FileTimes& times = {}, const PlanOptions& planning = {});
// The same into `name` in a folder already open and judged.
StreamedRecovery RecoverIntoFile(FAT& volume, const EntryData& data, const GuardedFolder& folder,
                                 const std::string& name, Replace replace, const SaveGuard& guard,
                                 const FileTimes& times = {}, const PlanOptions& planning = {});

} // namespace kestrine
