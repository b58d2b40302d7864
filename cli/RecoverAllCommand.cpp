/*
 * Recovers the deleted files below a directory into an output folder and turns the outcome into
 * printed lines, an optional report and one exit code. RunRecoverAll mounts the source, resolves
 * the start directory, opens the report and hands RecoverAll a Printer, which it calls back as the
 * run proceeds. Printer sends result lines to the output stream, and progress and problems to the
 * error stream; both share one terminal in the usual case, so progress is cleared and output
 * flushed before the other stream speaks. What the callbacks cannot settle, the returned summary
 * does: the closing totals and the exit code come from it, joined by Printer's flag for a failed
 * report.
 */
#include "cli/RecoverAllCommand.h"

#include "cli/DirectoryPath.h"
#include "cli/ExitCodes.h"
#include "cli/HashOption.h"
#include "cli/ListingFields.h"
#include "cli/RecoverReport.h"
#include "cli/Recovering.h"
#include "format/FatLayout.h"
#include "volume/ChainRuns.h"
#include "volume/EntryAddress.h"
#include "volume/Messages.h"
#include "volume/RecoverAll.h"
#include "volume/RecoveredFileWriter.h"
#include "volume/TextEncoding.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace kestrine::cli {

namespace {

// Prints each file's line as it is done, and the progress line before it.
class Printer final : public RecoverAllListener {
public:
    Printer(const RecoverOptions& options, const FAT& volume, const std::string& startPath, const fs::path& output,
            RecoverReport* report, std::uint64_t volumeOffset, std::ostream& out, std::ostream& err)
        : options_(options), volume_(volume), startPath_(startPath), output_(output), report_(report),
          volumeOffset_(volumeOffset), out_(out), err_(err)
    {
    }

    // Has to come before Starting, which shows the count kept here as its total. Folders in
    // `unopened` are named only here, while those in `notWhole` are also counted in the closing
    // line.
    void Found(std::size_t files, std::uint64_t, const RecoverAllSummary& walked) override
    {
        files_ = files;
        for (const auto* said : {&walked.notWhole, &walked.unopened})
            for (const WalkProblem& problem : *said) {
                // Flushed first so that earlier output appears before this message when both
                // streams go to one terminal.
                out_.flush();
                const std::string text = WalkedPath(startPath_, problem.path) + ": " + problem.text;
                err_ << "kestrine-cli: " << options_.source << ": "
                     << EscapeField(DecodeToUtf8(volume_.ShortNameCodePage(), text)) << '\n';
            }
    }

    // Only a printed line: no record goes into the report for a folder.
    void FolderFailed(const fs::path& relative, const std::string& why) override
    {
        result(EscapeField((output_ / relative).string()) + ": " + why);
    }

    void Starting(std::size_t index, const fs::path& relative) override
    {
        // The carriage return rewrites the same line, and the escape sequence erases what a longer
        // previous name left behind. `index` counts from 0, so the first of 12 files shows as
        // [1/12].
        if (options_.progress)
            err_ << "\r[" << index + 1 << "/" << files_ << "] " << EscapeField(relative.string()) << "\x1B[K"
                 << std::flush;
    }

    void Finished(const RecoveredFileOutcome& file, std::uint64_t) override
    {
        const std::string size = std::to_string(file.size) + " bytes  ";
        using Kind = RecoveredFileOutcome::Kind;
        // Any kind but Failed has its file written, so a hash failure here is only noted beside
        // the outcome and does not turn it into "failed".
        if (file.kind != Kind::Failed) {
            if (!file.unreadable.Empty()) {
                ClearProgress();
                out_.flush();
                SayUnreadable(EscapeField(file.relative.string()), file.unreadable, err_);
            }
            const char* outcome =
                file.kind == Kind::PartiallyDestroyed ? kPartiallyDestroyedOutcome : kRecoveredOutcome;
            // Three cases: the hashes could not be read, none were made, or they are listed.
            const std::string hashes = !file.hashFailure.empty() ? "  hashes not read: " + file.hashFailure
                                       : file.digests.empty()    ? std::string()
                                                                 : "  " + HashFields(file.digests);
            result(EscapeField(file.relative.string()) + "  " + size + outcome + "  " + file.verdictText + hashes);
            record(file, outcome, file.hashFailure.empty() ? std::string() : "hashes not read: " + file.hashFailure);
            return;
        }
        std::string outcome;
        // The first reason that is set wins, and the write result is consulted only when the other
        // three are empty.
        if (!file.refusal.empty()) {
            outcome = std::string(kNotWrittenMessage) + ": " + file.refusal;
        } else if (!file.folderFailure.empty()) {
            // A file directly in the output folder has an empty parent path; joining that would
            // add a trailing separator, so the output folder is named alone.
            const fs::path folder = file.relative.parent_path();
            outcome = (folder.empty() ? output_ : output_ / folder).string() + ": " + file.folderFailure;
        } else if (!file.readFailure.empty()) {
            outcome = file.readFailure;
        } else {
            outcome = file.write.outcome == WriteOutcome::OverExaminedDrive ||
                              file.write.outcome == WriteOutcome::OnExaminedDevice
                          ? RefusalMessage(file.write)
                          : std::string(kWritingFailedMessage) + ": " + file.write.systemError;
        }
        result(EscapeField(file.relative.string()) + "  " + size + "failed: " + outcome);
        record(file, "failed", outcome);
    }

    // The report failed to take a record: said once, and the run goes on.
    bool reportFailed() const { return reportFailed_; }

    // A result line goes out only once the progress line is cleared, so the
    // two never run together on one terminal.
    void ClearProgress()
    {
        if (options_.progress)
            err_ << "\r\x1B[K" << std::flush;
    }

private:
    void record(const RecoveredFileOutcome& file, const char* outcome, const std::string& reason)
    {
        // After one failed Add no further record is tried, so the failure is reported once and the
        // report ends there.
        if (report_ == nullptr || reportFailed_)
            return;
        const CodePage& codePage = volume_.ShortNameCodePage();
        const std::string dir = DecodeToUtf8(codePage, WalkedPath(startPath_, file.directory));
        // The fields are filled by position, so their order has to follow ReportRecord's. The root
        // path already ends in a slash: "/" gives "/A.TXT", "/DOCS" gives "/DOCS/A.TXT". The
        // substr call throws if the text is shorter than six characters.
        ReportRecord record{file.relative.string(),
                            dir + (dir.ends_with('/') ? "" : "/") + file.entry.ShortText,
                            file.size,
                            RunsText(file.runs),
                            file.verdictText,
                            file.digests,
                            outcome,
                            reason,
                            AddressText(file.entry.Address),
                            byteRuns(file),
                            file.unreadable.Empty() ? std::string() : UnreadableText(file.unreadable).substr(6)};
        if (!report_->Add(record)) {
            reportFailed_ = true;
            ClearProgress();
            out_.flush();
            err_ << "kestrine-cli: " << options_.report << ": the report cannot be written: " << report_->Error()
                 << "; recovery goes on without it\n";
        }
    }

    // Each run's bytes, the last cut at the file's size.
    std::vector<DfxmlByteRun> byteRuns(const RecoveredFileOutcome& file) const
    {
        std::vector<DfxmlByteRun> bytes;
        const std::uint64_t clusterBytes = volume_.BytesPerCluster();
        std::uint64_t fileOffset = 0;
        // With 2048-byte clusters and a size of 5000, a run of 2 clusters gives 4096 bytes at file
        // offset 0, a following run of 3 gives the remaining 904 at offset 4096, and later runs
        // are left out. An empty file gets no runs.
        for (const ClusterRun& run : file.runs) {
            if (fileOffset >= file.size)
                break;
            const std::uint64_t length = std::min<std::uint64_t>(run.Count * clusterBytes, file.size - fileOffset);
            // Counted from the start of the volume; adding volumeOffset_ gives the position in the
            // whole source, which differs when the volume is a partition.
            const std::uint64_t fsOffset = ClusterByteOffset(volume_, run.First);
            bytes.push_back({fileOffset, fsOffset, fsOffset + volumeOffset_, length});
            fileOffset += length;
        }
        return bytes;
    }

    void result(const std::string& line)
    {
        ClearProgress();
        out_ << line << '\n' << std::flush;
    }

    // These references and the report pointer are not owned: what they refer to has to outlive the
    // Printer, which is why RunRecoverAll creates it after them.
    const RecoverOptions& options_;
    const FAT& volume_;
    const std::string& startPath_;
    const fs::path& output_;
    RecoverReport* report_;
    std::uint64_t volumeOffset_;
    bool reportFailed_ = false;
    std::ostream& out_;
    std::ostream& err_;
    std::size_t files_ = 0;
};

} // namespace

int RunRecoverAll(const RecoverOptions& options, std::ostream& out, std::ostream& err)
{
    std::uint64_t volumeOffset = 0;
    const std::unique_ptr<FAT> volume =
        MountSource(options.source, options.partition, err, options.codePage, &volumeOffset);
    volume->SetLostFoldersListed(options.lost);
    const ReadAheadScope run(*volume); // the listings and every recovery: one operation
    const DirectoryRef dir = ResolveDirectory(*volume, options.path.empty() ? "/" : options.path);
    const fs::path output = options.output.empty() ? fs::path(".") : fs::path(options.output);

    const SaveGuard guard({options.source});
    // The report is made before anything is recovered: a name taken, or one
    // the guard refuses, stops the run here.
    std::string fileSystem = FatTypeName(volume->FatType());
    // Changes only ASCII capitals, whatever the locale: 'F' (70) becomes 'f' (102), and digits
    // stay.
    std::transform(fileSystem.begin(), fileSystem.end(), fileSystem.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    const std::unique_ptr<RecoverReport> report =
        options.report.empty()
            ? nullptr
            : OpenRecoverReport(options.report, options.hashes, guard, {options.source, options.commandLine},
                                {volumeOffset, volume->BytesPerSector(), volume->BytesPerCluster(), fileSystem});
    Printer printer(options, *volume, dir.Path, output, report.get(), volumeOffset, out, err);
    DeletedClaims claims(*volume); // gathered once, when a file first needs it
    const RecoverAllOptions recoverAll{options.recursive, options.intoDeleted,
                                       PlanningFor({options.plain, options.searchSeconds, options.keepGoing}, claims),
                                       options.hashes};
    const RecoverAllSummary summary = RecoverAll(*volume, dir.At(), output, guard, recoverAll, printer);
    // A refusal of the output as a whole ends the run as an error, with no totals printed.
    if (summary.refused)
        throw CommandError{kExitWriteFailed, output.string() + ": " + RefusalMessage(*summary.refused)};
    printer.ClearProgress();
    out << summary.recovered << " " << kRecoveredOutcome << ", " << summary.partiallyDestroyed << " "
        << kPartiallyDestroyedOutcome << ", " << summary.failed << " failed";
    if (options.keepGoing)
        out << ", " << summary.unreadable << " with unreadable sectors";
    if (!summary.notWhole.empty())
        out << ", " << summary.notWhole.size() << " folder(s) not read whole";
    out << "; " << summary.verified << " verified, " << summary.damaged << " damaged, " << summary.unchecked
        << " unchecked\n";
    if (summary.damaged > 0)
        out << summary.damaged << " file(s) came back damaged: their verdicts above say from which byte on their "
            << "bytes are not their own\n";

    // The first condition that holds decides the exit code, so the order is a ranking: a run with
    // one read failure and three damaged files returns kExitReadFailed.
    if (summary.readFailed)
        return kExitReadFailed;
    // A report that could not be written counts as a write failure even when the files themselves
    // were recovered.
    if (summary.writeFailed || printer.reportFailed())
        return kExitWriteFailed;
    if (summary.sizeRefused)
        return kExitNoSuchEntry;
    if (summary.partiallyDestroyed > 0 || summary.unreadable > 0)
        return kExitPartiallyDestroyed;
    // Damage is reported only when nothing above applied; the totals line still shows its count in
    // the other cases.
    return summary.damaged > 0 ? kExitDamaged : kExitDone;
}

} // namespace kestrine::cli
