// `kestrine-cli ls`: a directory's rows exactly as the window lists them,
// as an aligned table, as TSV for scripts, or in the forms other tools read
// (cli/ListingRecords.h).
#pragma once

#include "cli/DirectoryPath.h"
#include "content/Digests.h"

#include <ostream>

namespace kestrine::cli {

struct LsOptions {
    bool deletedOnly = false;
    bool recursive = false;
    bool intoDeleted = false;     // with recursive: the deleted directories below that still open too
    bool tsv = false;             // the short form of --format tsv
    std::string format;           // "table", "tsv", "csv", "json", "bodyfile", "dfxml"; empty: the table
    std::string timezone = "UTC"; // the zone the volume's times were written in (csv, json, bodyfile, dfxml)
    bool verify = false;          // a last column with each recoverable deleted file's verdict
    // With `verify`: a column after the verdict for each of these hashes of
    // the file's bytes as its recovery writes them.
    std::vector<DigestKind> hashes;
    std::string source;
    unsigned partition = 0;               // the partition of a partitioned source; 0: its only FAT one
    unsigned codePage = kDefaultCodePage; // of the 8.3 names
    std::string dir = "/";
    std::string commandLine; // the command as given, for the records that say what wrote them
};

int RunLs(const LsOptions& options, std::ostream& out, std::ostream& err);

// The kind column: "file", "dir", "deleted-file", "deleted-dir".
const char* KindName(EntryKind kind);

// Whether the long name is all there: "complete", "incomplete" (a piece
// of it was overwritten), or "" without a long name. An exFAT entry has
// its one name in its entry set, and says here what of the set's checks
// failed, joined by '+' in this order: "checksum-failed" (the set
// checksum), "name-hash-failed" (the name hash), "cut" (other entries took
// part of the set); "" when the set is sound. Its name or size may then
// be damaged.
std::string LongState(const EntryRow& row);

// How far a walk goes for --recursive and --into-deleted.
Descend DescendFor(bool recursive, bool intoDeleted);

// Whether '/' is escaped too: in a path component, where it would read as
// a separator.
enum class Slash { Keep, Escape };

// A name made safe for one TSV field or one table cell: backslash, tab,
// line feed and carriage return as \\ \t \n \r, any other control byte
// (below 0x20, and 0x7F) as \xNN; under Slash::Escape also '/'.
std::string EscapeField(const std::string& utf8, Slash slash = Slash::Keep);

} // namespace kestrine::cli
