// How an entry of a directory becomes a row of the listing: which entries
// are listed, the caption, the kind, the size and cluster texts, the
// condition of a deleted entry, and the order of rows. The window and the
// command line both list through these rules, so they show the same.
#pragma once

#include "volume/DirectoryScanner.h"
#include "volume/EntryData.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrine {

// A row's kind, which is also its image index.
enum EntryKind : int { kFile = 0, kDirectory = 1, kDeletedFile = 2, kDeletedDirectory = 3 };

inline bool IsDirectoryKind(int kind) { return (kind & 1) != 0; }
inline bool IsDeletedKind(int kind) { return (kind & 2) != 0; }

inline constexpr const char* kParentCaption = " .."; // the ".." entry, shown so that it sorts first

struct EntryRow {
    std::string Caption; // the short name's raw bytes; ".." shown as " .."
    EntryKind Kind = kFile;
    std::u16string LongName;
    bool LongNameIncomplete = false; // the long name lost its end (DirEntryInfo)
    std::string ShortText;           // the caption's characters in the volume's code page, UTF-8
    std::string CasedName;           // the 8.3 name as its lower-case flags give it ("winter.txt"), UTF-8
    std::string SizeText;            // sub-item 1: "" for a directory, else kilobytes rounded up and "KB"
    std::string ClusterText;         // sub-item 2
    std::string Modified;            // sub-item 3
    std::string Condition;           // sub-item 4: "Recoverable" or "Lost" on deleted rows, else empty
    EntryData Data;
    EntryTimes Times{};
    std::uint8_t Attributes = 0; // the entry's attribute byte
    EntryAddress Address{};      // where the entry lives (volume/EntryAddress.h)
    std::uint8_t SetFault = 0;   // exFAT: what the entry set's checks found (DirEntryInfo)

    bool HasCondition() const { return IsDeletedKind(Kind); }

    // The Name column, UTF-8: the long name; without one, the 8.3 name when
    // its lower-case flags make it differ from the Short Name column; else
    // nothing.
    std::string NameText() const;
};

// The directory a directory row names, to list or walk.
DirectoryAt DirectoryOf(const EntryRow& row);

// Whether a deleted row can be recovered from its condition: Recoverable, or
// on exFAT Partly overwritten (the run is written whole, the clusters in
// use again with what they hold now).
bool CanRecover(const EntryRow& row);

// Which entries a listing shows: all of them, or only the deleted ones
// (with the live directories, so that one can still walk).
enum class EntryFilter { All, DeletedOnly };

// Whether an entry is listed: never ".", and no live file under
// EntryFilter::DeletedOnly.
bool IsListed(const DirEntryInfo& info, EntryFilter filter);

// "0KB" for 0 bytes, "1KB" for 1 to 1024, "4194304KB" for FAT's largest file and on
// for exFAT's; "" for a directory.
std::string SizeText(std::uint64_t size, EntryKind kind);

// The type a file's name says its content is (TypeForExtension of its
// extension), or empty; empty for a directory.
std::string NamedTypeOf(const DirEntryInfo& info);

// "Recoverable" when the first cluster is free in the first FAT, else
// "Lost". A first cluster outside the data area cannot hold the file's data
// and is Lost without reading the FAT. Raises EDiskAccess on a failed read.
const char* ConditionOf(FAT& volume, std::uint32_t firstCluster);

// The row of a listed entry (the caller checks IsListed), as the volume's
// family makes it (FileSystemFormat::MakeEntryRow); reads the FAT or the
// allocation bitmap for a deleted entry's condition. On FAT the first
// cluster shown, judged and recovered is ChooseFirstCluster's (which
// ListDirectory then settles against the directory's other deleted
// entries): for a deleted FAT32 entry that may have lost its high word, it
// reads the candidates' data.
EntryRow MakeEntryRow(const DirEntryInfo& info, FAT& volume);

// The order of rows: directories first, then captions byte by byte as
// unsigned codes, case-sensitive, a prefix first. -1, 0 or 1.
int CompareRows(int firstKind, const std::string& firstCaption, int secondKind, const std::string& secondCaption);

// Sorts rows in that order, keeping the on-disk order of equal rows.
void SortRows(std::vector<EntryRow>& rows);

// The visitor of a listing: adds the entry's row to `rows` when the filter
// lists it (at most one row). Returns 0, as every visitor does.
int AddEntryRow(const DirEntryInfo& info, FAT& volume, EntryFilter filter, std::vector<EntryRow>& rows);

// Lists one directory (cluster 0 is the root) into `rows`: ScanDirectory
// with AddEntryRow, the family's SettleRows, then SortRows. A failed read
// raises EDiskAccess and leaves the rows read before it, unsettled and
// unsorted.
void ListDirectory(FAT& volume, std::uint32_t cluster, EntryFilter filter, std::vector<EntryRow>& rows);

// Lists a live or a deleted directory alike. False, with no rows, when a
// deleted directory cannot be read (DeletedDirectoryStateOf says why).
bool ListDirectory(FAT& volume, const DirectoryAt& directory, EntryFilter filter, std::vector<EntryRow>& rows);

} // namespace kestrine
