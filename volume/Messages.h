// What Kestrine says to its user, in one place: the window shows these
// texts in its message box and the command line prints them on stderr, so
// both speak with the same words. Each outcome has one spelling.
//
// How failures travel, from the disk up:
// - platform/: values. A Backing read returns -errno; the disk service
//   reports a failed call through the carry flag and keeps the reason in a
//   ServiceFailure; output files return a WriteResult (or an errno).
// - A failed read of the volume is raised as EDiskAccess (a std::exception)
//   by DiskAccess and passes through FAT, the scanner, the listing and the
//   collection untouched, up to whoever acts for the user: the window's
//   top-level report or drive-opening handler, or a command of the command
//   line.
// - A failed mount raises nothing: the FAT catches it, stays not Valid()
//   and says why in Failure() and FailureReason(); every read on it then
//   raises EDiskAccess.
// - What is no error of the volume is an outcome returned by value: a
//   collection that ran out of free clusters (Collection::PartiallyDestroyed),
//   memory that could not be had (an empty CollectDeletedFile), a target
//   that may not or could not be written (WriteResult).
#pragma once

namespace kestrine {

// The drive chooser's one answer when a drive cannot be opened or listed.
inline constexpr const char* kNotReadyMessage = "This device is either not ready or no FAT12/16/32 drive.";

// Recovering a deleted file.
inline constexpr const char* kCannotUndeleteMessage = "This object cannot be undeleted.";
inline constexpr const char* kOutOfMemoryMessage = "Out of memory";
inline constexpr const char* kPartiallyDestroyedMessage = "File is probably partially destroyed.";
inline constexpr const char* kWritingFailedMessage = "Writing failed";
inline constexpr const char* kRecoveredMessage =
    "File successfully recovered. Please note that any recovered file can be damaged.";

// A size the volume cannot hold: nothing is written for it (SizeRefusal),
// and no fragment search is made for a deleted file longer than the free
// clusters from its first on.
inline constexpr const char* kSizeLargerThanVolume = "its size is larger than the volume";
inline constexpr const char* kSizeLargerThanFreeSpace = "its size is larger than the free space";
inline constexpr const char* kNotWrittenMessage = "not written";

// Opening a deleted folder.
inline constexpr const char* kDeletedFolderLostMessage =
    "This deleted folder cannot be opened: its first cluster is in use again.";
inline constexpr const char* kDeletedFolderOverwrittenMessage =
    "This deleted folder cannot be opened: its first cluster no longer holds its entries.";

// The outcome of one file of many, as `recover --all` lists them.
inline constexpr const char* kRecoveredOutcome = "recovered";
inline constexpr const char* kPartiallyDestroyedOutcome = "partially destroyed";

// Refusals of a target that could destroy what is being recovered.
inline constexpr const char* kOverExaminedDriveMessage =
    "The recovered file cannot be written over the drive being examined.";
inline constexpr const char* kOnExaminedDeviceMessage =
    "The recovered file cannot be saved on the drive being examined: writing there can overwrite the deleted "
    "data. Choose a folder on another drive.";

// The messages of EDiskAccess (volume/DiskAccess.h).
inline constexpr const char* kDiskOpenFailedMessage = "Can't open vwin32.";
inline constexpr const char* kDiskReadFailedMessage = "Error reading disk.";

} // namespace kestrine
