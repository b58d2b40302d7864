// `kestrine-cli ls`: a directory's rows exactly as the window lists them,
// as an aligned table, as TSV for scripts, or in the forms other tools read
// (cli/ListingRecords.h).
#pragma once

#include "content/Digests.h"
#include "volume/CodePage.h"

#include <ostream>
#include <string>
#include <vector>

namespace kestrine::cli {

struct LsOptions {
    bool deletedOnly = false;
    bool recursive = false;
    bool intoDeleted = false;     // with recursive: the deleted directories below that still open too
    bool lost = false;            // the root lists $LOST (volume/LostFolders.h)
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

} // namespace kestrine::cli
