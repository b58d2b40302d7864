// The fields a listing's row is written with, shared by ls's table and
// TSV, the machine-readable records (cli/ListingRecords.h), and every
// command that puts a name from the volume or the command line on the
// terminal.
#pragma once

#include "volume/EntryRow.h"

#include <string>

namespace kestrine::cli {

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

// Whether '/' is escaped too: in a path component, where it would read as
// a separator.
enum class Slash { Keep, Escape };

// A name made safe for one TSV field or one table cell: backslash, tab,
// line feed and carriage return as \\ \t \n \r, any other control byte
// (below 0x20, and 0x7F) as \xNN; under Slash::Escape also '/'.
std::string EscapeField(const std::string& utf8, Slash slash = Slash::Keep);

} // namespace kestrine::cli
