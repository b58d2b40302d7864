#include "cli/RecoverReport.h"

#include "cli/ExitCodes.h"
#include "cli/RecoverCommand.h"
#include "cli/Source.h"
#include "platform/RecordFile.h"

#include <algorithm>
#include <filesystem>

namespace kestrine::cli {

namespace {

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

    bool Header()
    {
        std::vector<std::string> names{"path", "volume_path", "size", "clusters", "verdict"};
        for (DigestKind kind : hashes_)
            names.push_back(DigestName(kind));
        names.push_back("outcome");
        names.push_back("reason");
        return line(names);
    }

    bool Add(const ReportRecord& record) override
    {
        std::vector<std::string> fields{record.path, record.volumePath, std::to_string(record.size), record.clusters,
                                        record.verdict};
        // A file that was not written has no hashes: its cells stay empty.
        for (std::size_t k = 0; k < hashes_.size(); ++k)
            fields.push_back(k < record.digests.size() ? record.digests[k].Hex : std::string());
        fields.push_back(record.outcome);
        fields.push_back(record.reason);
        return line(fields);
    }

    const std::string& Error() const override { return file_->Error(); }

private:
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

} // namespace

std::optional<ReportFormat> ReportFormatOf(const std::string& path)
{
    const std::string extension = lowerAscii(std::filesystem::path(path).extension().string());
    if (extension == ".csv")
        return ReportFormat::Csv;
    return std::nullopt;
}

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

std::unique_ptr<RecoverReport> OpenRecoverReport(const std::string& path, const std::vector<DigestKind>& hashes,
                                                 const SaveGuard& guard)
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
    auto report = std::make_unique<CsvReport>(std::move(file), hashes);
    if (!report->Header())
        throw CommandError{kExitWriteFailed, path + ": the report cannot be written: " + report->Error()};
    return report;
}

} // namespace kestrine::cli
