/*
 * Writes one report record at a time, as CSV or as DFXML, behind the single RecoverReport
 * interface. OpenRecoverReport creates the file, picks the writer by extension and sends the
 * header at once, so the report it returns is ready for Add. Both writers build their text in
 * memory and pass it to the RecordFile they own, whose result Add returns and whose words Error
 * gives. The DFXML document is closed by destroying its report, so the report has to live until
 * the last record is added.
 */
#include "cli/RecoverReport.h"

#include "cli/ExitCodes.h"
#include "cli/ListingRecords.h"
#include "cli/Source.h"
#include "platform/output/RecordFile.h"
#include "volume/RecoveredFileWriter.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace kestrine::cli {

namespace {

// Shifts only A to Z, by 32 ('C' is 67 and becomes 99, 'c'). Bytes of multi-byte UTF-8 characters
// pass unchanged, whatever the locale.
std::string lowerAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return text;
}

// RFC 4180: fields separated by commas, records ended by CR LF.
class CsvReport final : public RecoverReport {
public:
    CsvReport(std::unique_ptr<RecordFile> file, std::vector<DigestKind> hashes)
        : file_(std::move(file)), hashes_(std::move(hashes))
    {
    }

    // The column order here is the one Add must follow: five fixed columns, one for each hash,
    // then three more. With two hashes that makes ten.
    bool Header()
    {
        std::vector<std::string> names{"path", "volume_path", "size", "clusters", "verdict"};
        for (DigestKind kind : hashes_)
            names.push_back(DigestName(kind));
        names.push_back("outcome");
        names.push_back("reason");
        names.push_back("unreadable");
        return line(names);
    }

    // Digests are matched to columns by position, not by their Kind, so record.digests must be in
    // the order of hashes_. With two hashes and no digests, two empty cells are added and the
    // outcome still falls in the eighth column.
    bool Add(const ReportRecord& record) override
    {
        std::vector<std::string> fields{record.path, record.volumePath, std::to_string(record.size), record.clusters,
                                        record.verdict};
        // A file that was not written has no hashes: its cells stay empty.
        for (std::size_t k = 0; k < hashes_.size(); ++k)
            fields.push_back(k < record.digests.size() ? record.digests[k].Hex : std::string());
        fields.push_back(record.outcome);
        fields.push_back(record.reason);
        fields.push_back(record.unreadable);
        return line(fields);
    }

    const std::string& Error() const override { return file_->Error(); }

private:
    // Each field goes through CsvField before the join, because a value such as "2-9,14-15"
    // contains the separator itself. The record and its CR LF go out in a single Write.
    bool line(const std::vector<std::string>& fields)
    {
        std::string text;
        for (std::size_t i = 0; i < fields.size(); ++i)
            text += (i == 0 ? "" : ",") + CsvField(fields[i]);
        return file_->Write(text + "\r\n");
    }

    std::unique_ptr<RecordFile> file_;
    std::vector<DigestKind> hashes_;
};

// DFXML as its writer makes it, each piece handed to the file as soon as
// it is whole. A run that is stopped leaves the document unclosed, with
// every <fileobject> done so far.
class DfxmlReport final : public RecoverReport {
public:
    DfxmlReport(std::unique_ptr<RecordFile> file, const DfxmlSource& source, const DfxmlVolume& volume)
        : file_(std::move(file)), xml_(buffer_, source)
    {
        // This only fills buffer_; nothing reaches the file until Header passes it on.
        xml_.BeginVolume(volume);
    }

    // Finish puts the closing text in buffer_, and pass sends it. The members are still alive
    // here, since they are destroyed after this body has run.
    ~DfxmlReport() override
    {
        xml_.Finish();
        pass();
    }

    bool Header() { return pass(); }

    bool Add(const ReportRecord& record) override
    {
        DfxmlFileObject file;
        file.Filename = record.volumePath;
        file.Size = record.size;
        file.Allocated = false; // every file recovered is a deleted one
        file.Inode = record.address;
        file.ByteRuns = record.byteRuns;
        for (const Digest& digest : record.digests)
            file.Hashes.emplace_back(DigestName(digest.Kind), digest.Hex);
        // What DFXML has no element for, in elements of our own.
        file.Extra = {{"recovered_path", record.path}, {"clusters", record.clusters},
                      {"verdict", record.verdict},     {"outcome", record.outcome},
                      {"reason", record.reason},       {"unreadable", record.unreadable}};
        // An element is known by its name, not its position, so empty ones can be dropped where
        // CSV has to keep the cell. A record with no reason and no unreadable ranges, the rest
        // filled in, keeps four of the six.
        std::erase_if(file.Extra, [](const auto& extra) { return extra.second.empty(); });
        xml_.Write(file);
        return pass();
    }

    const std::string& Error() const override { return file_->Error(); }

private:
    // Hands what the writer made to the file.
    bool pass()
    {
        // buffer_ is emptied after each copy; otherwise every pass would write all the earlier
        // objects again.
        const std::string text = buffer_.str();
        buffer_.str({});
        return file_->Write(text);
    }

    std::unique_ptr<RecordFile> file_;
    // Must stay declared before xml_, which is constructed on it. Members are destroyed in reverse
    // order, so the stream also outlives the writer.
    std::ostringstream buffer_;
    DfxmlWriter xml_;
};

} // namespace

// Only the last extension counts: "run.old.CSV" is CSV. A name without one gives nullopt, and so
// does a file called just ".csv", which std::filesystem takes as a stem with no extension.
std::optional<ReportFormat> ReportFormatOf(const std::string& path)
{
    const std::string extension = lowerAscii(std::filesystem::path(path).extension().string());
    if (extension == ".csv")
        return ReportFormat::Csv;
    if (extension == ".xml" || extension == ".dfxml")
        return ReportFormat::Dfxml;
    return std::nullopt;
}

std::unique_ptr<RecoverReport> OpenRecoverReport(const std::string& path, const std::vector<DigestKind>& hashes,
                                                 const SaveGuard& guard, const DfxmlSource& source,
                                                 const DfxmlVolume& volume)
{
    auto file = std::make_unique<RecordFile>();
    const WriteResult made = file->Create(path, guard);
    switch (made.outcome) {
    case WriteOutcome::Written: break;
    case WriteOutcome::OverExaminedDrive:
    case WriteOutcome::OnExaminedDevice: throw CommandError{kExitWriteFailed, path + ": " + RefusalMessage(made)};
    case WriteOutcome::AlreadyExists:
        throw CommandError{kExitWriteFailed, path + ": already exists; a report is never replaced, name another"};
    case WriteOutcome::CannotOpen:
    case WriteOutcome::WriteFailed:
        throw CommandError{kExitWriteFailed, path + ": the report cannot be made: " + made.systemError};
    }
    if (ReportFormatOf(path) == ReportFormat::Dfxml) {
        auto report = std::make_unique<DfxmlReport>(std::move(file), source, volume);
        // The message is built while the report still exists; the throw then destroys it.
        if (!report->Header())
            throw CommandError{kExitWriteFailed, path + ": the report cannot be written: " + report->Error()};
        return report;
    }
    // Whatever is not DFXML ends up here, an unknown extension included, so the caller has to
    // check the path with ReportFormatOf beforehand.
    auto report = std::make_unique<CsvReport>(std::move(file), hashes);
    if (!report->Header())
        throw CommandError{kExitWriteFailed, path + ": the report cannot be written: " + report->Error()};
    return report;
}

} // namespace kestrine::cli
