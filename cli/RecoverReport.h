// `recover --all --report FILE`: one record for every file the run
// attempted, written as the run goes, so that a run that is stopped leaves
// a report of what it did. The report's format follows FILE's extension:
// .csv is CSV (RFC 4180) with a header line; .xml and .dfxml are DFXML
// (cli/Dfxml.h), one <fileobject> per file, closed when the run ends.
#pragma once

#include "cli/Dfxml.h"
#include "content/Digests.h"
#include "platform/output/SaveGuard.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrine::cli {

enum class ReportFormat { Csv, Dfxml };

// The format an extension names (ASCII case aside); nullopt for any other.
std::optional<ReportFormat> ReportFormatOf(const std::string& path);

// What became of one file, as the report keeps it; text in UTF-8.
struct ReportRecord {
    std::string path;       // where it was written, relative to the output folder
    std::string volumePath; // where it was found: its directory's path and its short name
    std::uint64_t size = 0; // the entry's size
    std::string clusters;   // the runs taken, as RunsText writes them ("2-9,14-15")
    std::string verdict;    // PlanText's words; empty when nothing was checked
    std::vector<Digest> digests;
    std::string outcome; // "recovered", "partially destroyed" or "failed"
    std::string reason;  // why it failed
    // For DFXML: the entry's address (DIRCLUSTER:SLOT) and the bytes its
    // runs take on the volume and the image.
    std::string address;
    std::vector<DfxmlByteRun> byteRuns;
    // The bytes written as zeros because their sectors could not be read
    // (--keep-going), as inclusive ranges: "2048-3071, 6144"; empty when
    // every sector was read.
    std::string unreadable;
};

class RecoverReport {
public:
    virtual ~RecoverReport() = default;
    // Writes the record through to the file; false when that failed (the
    // system's words in Error()).
    virtual bool Add(const ReportRecord& record) = 0;
    virtual const std::string& Error() const = 0;
};

// Makes the report file `path` (of a format ReportFormatOf knows) and
// writes its header: for CSV a column for each of `hashes`, for DFXML the
// <source> and <volume> that `source` and `volume` describe. An existing
// file is never replaced, and what `guard` refuses is not written; either
// throws CommandError (exit 5) naming the file and why, before anything is
// recovered.
std::unique_ptr<RecoverReport> OpenRecoverReport(const std::string& path, const std::vector<DigestKind>& hashes,
                                                 const SaveGuard& guard, const DfxmlSource& source,
                                                 const DfxmlVolume& volume);

} // namespace kestrine::cli
