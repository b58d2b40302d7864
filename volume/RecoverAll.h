// Recovering every recoverable deleted file of a directory into a folder,
// and optionally those of the directories below it: the live ones, and the
// deleted ones that still open. The directories' paths are recreated below
// the folder. Nothing that exists is ever replaced: a name already taken
// gets " (2)", " (3)" ... before its extension. Each file gets its entry's
// times, and each folder made here its directory's once everything inside
// it is written. The command line and the window both recover this way.
#pragma once

#include "content/Digests.h"
#include "content/Verdict.h"
#include "platform/output/OutputFile.h"
#include "volume/DirectoryTree.h"
#include "volume/RecoveryPlan.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrine {

struct RecoverAllOptions {
    bool below = false;          // the live directories below the start too
    bool deletedFolders = false; // with `below`: the deleted directories that still open too
    // How each file is planned: the fragment search or the walk alone, and
    // the volume's deleted entries the search steps around (gathered once
    // for all the files).
    PlanOptions planning;
    // The hashes each file written gets (DigestsOfRuns: of the bytes
    // written, read once more); none when empty.
    std::vector<DigestKind> digests;
};

// What became of one file.
struct RecoveredFileOutcome {
    enum class Kind { Recovered, PartiallyDestroyed, Failed };
    Kind kind = Kind::Failed;
    // Where it went, relative to the output folder (with the number a
    // taken name got); for a failure, where it was meant to go.
    std::filesystem::path relative;
    std::uint64_t size = 0; // the entry's size
    // A failure's cause, one of: its size is larger than the volume
    // (`refusal`, SizeRefusal's words: nothing was read or written), the
    // folder it was to go into could not be made (`folderFailure`, the
    // system's words), the drive could not be read (`readFailure`), or the
    // file could not be written (`write`).
    std::string refusal;
    std::string folderFailure;
    std::string readFailure;
    WriteResult write;
    // What a check of the recovered content found, where one was made, and
    // the words for it (PlanText: the verdict, and the clusters the
    // fragment search found).
    std::optional<Verdict> verdict;
    std::string verdictText;
    // Under planning.KeepGoing: the bytes of the written file that are
    // zeros because their sectors could not be read (their ranges, and the
    // disk's words for why); empty when every sector was read.
    UnreadableBytes unreadable;
    // Where the file was found: its directory's path from the start, and
    // its entry.
    std::vector<PathStep> directory;
    EntryRow entry;
    // The clusters the recovery took, as its plan gave them (none when it
    // failed before the plan was made), and the hashes of a file written,
    // in the order RecoverAllOptions asked for them.
    ClusterRuns runs;
    std::vector<Digest> digests;
    // A file written whose bytes could not be read again for its hashes:
    // why (it has none).
    std::string hashFailure;
};

// A directory the walk could not read whole, or a deleted directory it
// could not open: where, and why.
struct WalkProblem {
    std::vector<PathStep> path; // from the start
    std::string text;
};

struct RecoverAllSummary {
    // The save guard refused the output folder: nothing was read or written.
    std::optional<WriteResult> refused;
    int recovered = 0, partiallyDestroyed = 0, failed = 0;
    int verified = 0, damaged = 0, unchecked = 0; // the verdicts of the files written
    int unreadable = 0;                           // files written with unreadable sectors as zeros (KeepGoing)
    std::uint64_t bytes = 0;                      // the sizes of the files taken, added up
    bool readFailed = false;                      // a directory or a file could not be read
    bool writeFailed = false;                     // a folder or a file could not be written
    bool sizeRefused = false;                     // a file's size is larger than the volume (not written)
    bool cancelled = false;                       // stopped before every file was taken
    std::vector<WalkProblem> notWhole;            // the directories not read whole
    std::vector<WalkProblem> unopened;            // the deleted directories that did not open
};

// Hears of the recovery as it goes, in the calling thread.
class RecoverAllListener {
public:
    virtual ~RecoverAllListener() = default;
    // Once the walk is done, before any file: how many files there are,
    // their sizes added up, and what the walk could not read or open.
    virtual void Found(std::size_t /*files*/, std::uint64_t /*bytes*/, const RecoverAllSummary& /*walked*/) {}
    // A folder to recreate (a deleted directory's) could not be made.
    virtual void FolderFailed(const std::filesystem::path& /*relative*/, const std::string& /*why*/) {}
    // The file `index` (from 0) is about to be recovered to `relative`.
    virtual void Starting(std::size_t /*index*/, const std::filesystem::path& /*relative*/) {}
    // The file is done; `bytesDone` counts the sizes of the files done so far.
    virtual void Finished(const RecoveredFileOutcome& /*outcome*/, std::uint64_t /*bytesDone*/) {}
};

// Recovers every recoverable deleted file of the directory `start` (and
// below it, as `options` say) into `output`. A file whose name is taken in
// its folder gets the next free number. `guard` judges the output folder
// first, and each file again. `cancel` is looked at before each file: once
// it is set, no further file is begun (none is left half written). The
// problems of the walk are in the summary; the listener hears of each file.
// The walk and the recoveries are one operation (ReadAheadScope) that the
// caller opens.
RecoverAllSummary RecoverAll(FAT& volume, const DirectoryAt& start, const std::filesystem::path& output,
                             const SaveGuard& guard, const RecoverAllOptions& options, RecoverAllListener& listener,
                             const std::atomic<bool>* cancel = nullptr);

// The longest name, in bytes, that Linux's file systems take (NAME_MAX).
constexpr std::size_t kMaxNameBytes = 255;

// "name.ext" -> "name (2).ext"; a name without an extension gets the
// number at its end. A name that would then be longer than kMaxNameBytes is
// shortened before the number, its extension kept.
std::string NumberedName(const std::string& name, int n);

} // namespace kestrine
