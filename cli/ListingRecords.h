// The machine-readable forms of kestrine-cli ls, one record per entry:
// CSV (RFC 4180), JSON Lines, The Sleuth Kit's body file (format 3, for
// mactime) and DFXML (cli/Dfxml.h). Every text from the volume is escaped
// as its format needs, and every time is read in the zone --timezone names.
#pragma once

#include "cli/Dfxml.h"
#include "platform/system/ZoneTime.h"
#include "volume/EntryRow.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kestrine::cli {

enum class ListingFormat { Table, Tsv, Csv, Json, Bodyfile, Dfxml };

// "table", "tsv", "csv", "json", "bodyfile", "dfxml".
std::optional<ListingFormat> ListingFormatNamed(const std::string& name);

// One listed entry with what the records say of it beyond its row.
struct ListedEntry {
    const EntryRow& Row;
    std::string Dir;      // the directory's path of short names, UTF-8: "/DOCS/OLD"
    std::string LongPath; // the entry's full path of long names: "/DOCS/Old letter.txt"
    std::string Verdict;  // with --verify, for a recoverable deleted file; else empty
    // The runs of bytes its data takes (DFXML only): a live file's chain, a
    // deleted file's recovery plan.
    std::vector<DfxmlByteRun> ByteRuns;
    // Digests of its bytes, kind ("md5", "sha1", "sha256") and lower-case
    // hex, when they were asked for: the body file's MD5 and DFXML's
    // <hashdigest>. Empty: the body file's MD5 is "0".
    std::vector<std::pair<std::string, std::string>> Hashes;
};

// What a document needs besides its records.
struct ListingContext {
    bool Verify = false; // the CSV and JSON records have a verdict field
    // With --hash: the CSV and JSON records end with a field per hash,
    // named as DigestName names them ("md5", "sha1", "sha256").
    std::vector<std::string> HashNames;
    DfxmlSource Source; // DFXML's <source> and <creator>
    DfxmlVolume Volume; // DFXML's <volume>
};

class RecordWriter {
public:
    virtual ~RecordWriter() = default;
    virtual void Write(const ListedEntry& entry) = 0;
    // Ends the document (DFXML's closing tags); the others need nothing.
    virtual void Finish() {}
};

// A writer of `format` (one of Csv, Json, Bodyfile, Dfxml) to `out`; writes
// the header a format has (CSV's field names, DFXML's head) at once.
std::unique_ptr<RecordWriter> MakeRecordWriter(ListingFormat format, std::ostream& out, const TimeZone& zone,
                                               const ListingContext& context);

// One CSV field as RFC 4180 has it: quoted, with quotes doubled, when it
// holds a comma, a quote, CR or LF; else as it is. A field that begins with
// '=', '+', '-', '@', a tab or CR gets a leading "'" first, as OWASP advises
// against CSV injection, so that a spreadsheet shows it as text instead of
// running it as a formula.
std::string CsvField(const std::string& raw);

// A JSON string literal, quotes included: '"' and '\' escaped, control
// characters as \n \r \t \b \f or \u00XX, DEL as \u007F, and each byte that
// is no UTF-8 as U+FFFD, so that the line is valid UTF-8 and valid JSON.
std::string JsonString(const std::string& utf8);

// A body file's name field: '|' and '%' as %7C and %25, which mactime
// decodes back, so that a record stays eleven '|'-separated fields; control
// characters (below 0x20, and 0x7F) and '\' as \xHH, which mactime leaves
// as they are. A decoded line feed would end the name for mactime, which
// then drops the record: written this way every entry reaches the timeline,
// and the timeline holds no control character.
std::string BodyfileName(const std::string& utf8);

} // namespace kestrine::cli
