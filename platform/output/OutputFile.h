// The files Kestrine writes: recovered files, on Linux. Every target passes
// the save guard (platform/output/SaveGuard.h) twice: by its name in its folder,
// before anything is read for it, and as the file that was opened, before
// anything in it is emptied or written. Files staged before they take
// their names are made in a folder held open and judged by the guard
// (platform/output/GuardedFolder.h), and placed relative to it.
#pragma once

#include "platform/output/FileTimes.h"
#include "platform/output/SaveGuard.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kestrine {

class GuardedFolder;

// Whether an existing file may be replaced by the one written.
enum class Replace { Allowed, Never };

enum class WriteOutcome {
    Written,
    OverExaminedDrive, // the target is an examined backing (or links to one), or a device
    OnExaminedDevice,  // the target's file system keeps its data on an examined drive
    AlreadyExists,     // the target exists and replacing was not allowed
    CannotOpen,        // the target cannot be created
    WriteFailed,       // a write or the close failed: the file is incomplete
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Written;
    std::string systemError; // the system's words for CannotOpen and WriteFailed
    std::string reason;      // the guard's words for OverExaminedDrive and OnExaminedDevice
};

// The refusal that a guard's verdict makes.
WriteResult Refused(const SaveVerdict& verdict);

// Writes `data` to `path` and then zero bytes up to `size` (a hole, where
// the file system allows it). The file is opened without truncating and
// judged by the guard before it is emptied: what the guard refuses is left
// untouched (a file this call made is removed again), and so is an
// existing file under Replace::Never. The file is then given `times`, where
// its file system can keep them.
WriteResult WriteFileAt(const std::string& path, Replace replace, const SaveGuard& guard,
                        std::span<const std::uint8_t> data, std::uint64_t size, const FileTimes& times = {});

// The refusals of a target `name` in `folder`, checked before anything is
// read for it: Written when it may be written.
WriteResult CheckTarget(const GuardedFolder& folder, const std::string& name, Replace replace, const SaveGuard& guard);

// A file written under a hidden temporary name beside its target, which
// takes the target's name only once it is complete: a failure part way
// leaves no file behind. Removed when destroyed unless it was placed. The
// guard judges the folder and the temporary file as opened, what the
// target's name holds before it is replaced, and the target if it is
// written in place.
class StagedFile {
public:
    // `name` in the open, judged `folder`; the file keeps a descriptor of
    // the folder of its own.
    StagedFile(const GuardedFolder& folder, const std::string& name, const SaveGuard& guard);
    // The folder of `target` as named, opened once (GuardedFolder::Open).
    StagedFile(const std::string& target, const SaveGuard& guard);
    // An unnamed file in the temporary folder ($TMPDIR, else /tmp) instead,
    // gone once closed: O_TMPFILE, or where the file system cannot make one,
    // a named file removed at once. It holds a file's bytes between its
    // collection and the choice of where it goes (see CopyInto); it cannot
    // be placed. The guard judges it too: the temporary folder may not be
    // on the drive being examined.
    struct Unnamed {};
    StagedFile(Unnamed, const SaveGuard& guard);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Written when the temporary file was made and may be written; else
    // CannotOpen with the system's words, or the guard's refusal.
    const WriteResult& Opened() const { return opened_; }

    // Each returns false on failure, leaving the errno in Error().
    bool Write(std::span<const std::uint8_t> data);
    // The fast way to add bytes that are in another file already: `copy`
    // is handed the file's descriptor and the offset where the file ends,
    // puts its bytes there without moving the file position (a kernel
    // copy, DiskService::CopySectors), and returns how many it put, or
    // -errno. The file then ends after them; returns what `copy` returned,
    // or 0 when the file cannot be made to end there (it then ends where
    // it did).
    std::int64_t AppendCopied(const std::function<std::int64_t(int to, std::uint64_t at)>& copy);
    // Forgets what was written past `size` bytes: the next write goes
    // there. The bytes stay until overwritten; a file that is not written
    // on from there must not be placed.
    bool RewindTo(std::uint64_t size);
    std::uint64_t Size() const { return size_; } // the bytes written so far
    bool ExtendTo(std::uint64_t size);           // zero bytes up to `size`, as a hole
    // The file's times, once it is written: they go with it to its name,
    // by rename or by copy. Kept where the file system can keep them; one
    // that cannot leaves the file as it is, its data complete.
    void SetTimes(const FileTimes& times);
    bool Close();
    int Error() const { return error_; }
    // The open file, for copies out of it; -1 once closed.
    int Descriptor() const { return fd_; }

    // Gives the closed file the target's name in its folder. Under
    // Replace::Allowed it replaces what is there, once the guard has judged
    // it again. Under Replace::Never it takes the name only
    // where nothing is: by renameat2(RENAME_NOREPLACE), or, where the file
    // system cannot rename that way (FAT and exFAT through FUSE, NTFS-3G),
    // by creating the target exclusively and copying the file into it, the
    // copy removed again if that fails. AlreadyExists for a name taken.
    WriteResult PlaceAs(Replace replace);

private:
    WriteResult copyInto();

    const SaveGuard& guard_;
    int folder_ = -1;   // the target's folder; -1 for an unnamed file
    std::string name_;  // the target's name in it
    std::string shown_; // the target's path, for the guard's reasons
    std::string path_;  // the staging file's name in the folder
    bool created_ = false;
    int fd_ = -1;
    WriteResult opened_;
    int error_ = 0;
    std::uint64_t size_ = 0;
    bool placed_ = false;
    int interruptTicket_ = -1;
};

} // namespace kestrine
