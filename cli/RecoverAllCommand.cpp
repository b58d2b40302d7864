// `kestrine-cli recover --all`: every recoverable deleted file of a
// directory, and with --recursive of the live directories below it (with
// --into-deleted of the deleted ones too), into a folder, recreating the
// directories' paths. Nothing that exists is ever replaced: a name already
// taken gets " (2)", " (3)" ... before its extension. Each file gets its
// entry's times, and each folder made here its directory's once everything
// inside it is written.
#include "cli/DirectoryPath.h"
#include "cli/ExitCodes.h"
#include "cli/LsCommand.h"
#include "cli/RecoverCommand.h"
#include "platform/TargetNames.h"
#include "volume/DirectoryTree.h"
#include "volume/Messages.h"
#include "volume/RecoveredFileWriter.h"
#include "volume/TextEncoding.h"

#include <filesystem>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace kestrine::cli {

namespace {

// A file to recover and the folder (relative to the output) it goes into.
struct Job {
    EntryRow row;
    fs::path folder;
};

// "name.ext" -> "name (2).ext"; a name without an extension gets the number at its end.
std::string numbered(const std::string& name, int n)
{
    const std::size_t dot = name.rfind('.');
    const std::string suffix = " (" + std::to_string(n) + ")";
    return dot == std::string::npos || dot == 0 ? name + suffix : name.substr(0, dot) + suffix + name.substr(dot);
}

// A name as the output's file system can hold it.
using NameFitter = std::function<std::string(const std::string&)>;

// The name a deleted directory is recreated under: its long name, or else
// its short name, whose first character, lost to deletion, becomes '_'
// unless the long name's checksum gave it back.
std::string deletedFolderName(const PathStep& step)
{
    std::string caption = step.CasedName;
    if (step.LongName.empty() && !caption.empty() && caption.front() == '?')
        caption.front() = '_';
    return OfferedFileName(caption, step.LongName);
}

// The folder (relative to the output) that a directory of the walk is
// recreated as: each directory's offered name on the way down.
fs::path walkedFolder(const std::vector<PathStep>& path, const NameFitter& fit)
{
    fs::path folder;
    for (const PathStep& step : path)
        folder /= fit(step.Deleted ? deletedFolderName(step) : OfferedFileName(step.CasedName, step.LongName));
    return folder;
}

// Gathers the recoverable files of every directory the walk lists, and what
// could not be walked.
class Collector final : public DirectoryTreeVisitor {
public:
    Collector(const DirectoryRef& start, NameFitter fit) : start_(start), fit_(std::move(fit)) {}

    void Listed(const std::vector<PathStep>& path, const std::vector<EntryRow>& rows) override
    {
        const fs::path folder = walkedFolder(path, fit_);
        // A deleted folder is recreated even when it holds no file.
        if (!path.empty() && path.back().Deleted)
            deletedFolders.push_back(folder);
        if (!path.empty())
            folderTimes.try_emplace(folder, path.back().Times);
        for (const EntryRow& row : rows)
            if (row.Kind == kDeletedFile && row.Condition == kRecoverable)
                jobs.push_back({row, folder});
    }

    // The files found before the failure are still recovered.
    void Unreadable(const std::vector<PathStep>& path, const std::vector<EntryRow>& rows,
                    const EDiskAccess& failure) override
    {
        Listed(path, rows);
        problems.push_back(WalkedPath(start_.Path, path) + ": " + failure.Describe());
    }

    void TooDeep(const std::vector<PathStep>& path) override
    {
        problems.push_back(WalkedPath(start_.Path, path) + ": " + TooDeepText());
    }

    // Said with the problems, but not counted among the folders not read
    // whole: there was nothing of it left to read.
    void Unopened(const std::vector<PathStep>& path, DeletedDirectoryState state) override
    {
        notes.push_back(WalkedPath(start_.Path, path) + ": " + CannotOpenMessage(state));
    }

    std::vector<Job> jobs;
    std::vector<fs::path> deletedFolders;       // in the order walked, parents first
    std::vector<std::string> notes;             // deleted folders that could not be opened
    std::vector<std::string> problems;          // directories that were not walked whole, and why
    std::map<fs::path, EntryTimes> folderTimes; // the times of each directory below the start

private:
    const DirectoryRef& start_;
    NameFitter fit_;
};

// Makes each output folder once and remembers why one could not be made,
// and which folders below the output it made (a folder that was there
// already is not ours to change).
class Folders {
public:
    explicit Folders(fs::path output) : output_(std::move(output)) {}

    // Empty when the folder is there; else the system's reason.
    const std::string& Make(const fs::path& folder)
    {
        auto [it, added] = made_.try_emplace(folder);
        if (added) {
            std::vector<fs::path> missing;
            fs::path below;
            for (const fs::path& part : folder) {
                below /= part;
                std::error_code ec;
                if (!fs::exists(output_ / below, ec))
                    missing.push_back(below);
            }
            std::error_code ec;
            fs::create_directories(output_ / folder, ec);
            if (ec)
                it->second = ec.message();
            else
                created_.insert(created_.end(), missing.begin(), missing.end());
        }
        return it->second;
    }

    const std::vector<fs::path>& Created() const { return created_; }

private:
    fs::path output_;
    std::map<fs::path, std::string> made_;
    std::vector<fs::path> created_;
};

} // namespace

int RunRecoverAll(const RecoverOptions& options, std::ostream& out, std::ostream& err)
{
    const std::unique_ptr<FAT> volume = MountSource(options.source, options.partition, err, options.codePage);
    const ReadAheadScope run(*volume); // the listings and every recovery: one operation
    const DirectoryRef dir = ResolveDirectory(*volume, options.path.empty() ? "/" : options.path);
    const fs::path output = options.output.empty() ? fs::path(".") : fs::path(options.output);

    // Stop before writing anything when the guard refuses the output folder
    // (or the nearest folder of it that exists); it judges each file again.
    const SaveGuard guard({options.source});
    if (const SaveVerdict verdict = guard.CheckFolder(output.string()); !verdict.Allowed())
        throw CommandError{kExitWriteFailed, output.string() + ": " + RefusalMessage(Refused(verdict))};

    // On FAT, exFAT or NTFS, names lose the characters those cannot hold.
    const bool windowsNames = TakesWindowsNamesOnly(output.string());
    const NameFitter fit = [windowsNames](const std::string& name) {
        return windowsNames ? WindowsSafeName(name) : name;
    };
    Collector collector(dir, fit);
    const bool walkedWhole = WalkDirectoryTree(*volume, dir.At(), EntryFilter::All,
                                               DescendFor(options.recursive, options.intoDeleted), collector);

    // A result line goes out only once the progress line is cleared, so the
    // two never run together on one terminal.
    const bool progress = options.progress;
    auto clearProgress = [&] {
        if (progress)
            err << "\r\x1B[K" << std::flush;
    };
    auto result = [&](const std::string& line) {
        clearProgress();
        out << line << '\n' << std::flush;
    };

    Folders folders(output);
    DeletedClaims claims(*volume); // gathered once, when a file first needs it
    const PlanOptions planning = PlanningFor(options, claims);
    std::map<VerdictKind, int> verdicts;
    int complete = 0, partial = 0, failed = 0;
    bool readFailed = !walkedWhole, writeFailed = false;
    for (const auto* said : {&collector.problems, &collector.notes})
        for (const std::string& problem : *said) {
            out.flush();
            err << "kestrine-cli: " << options.source << ": "
                << EscapeField(DecodeToUtf8(volume->ShortNameCodePage(), problem)) << '\n';
        }
    for (const fs::path& folder : collector.deletedFolders)
        if (const std::string& why = folders.Make(folder); !why.empty()) {
            result(EscapeField((output / folder).string()) + ": " + why);
            writeFailed = true;
        }
    for (std::size_t i = 0; i < collector.jobs.size(); ++i) {
        const Job& job = collector.jobs[i];
        const std::string name = fit(OfferedFileName(job.row.CasedName, job.row.LongName));
        const fs::path shown = job.folder / name;
        const std::string size = std::to_string(job.row.Data.Size) + " bytes  ";
        if (progress)
            err << "\r[" << i + 1 << "/" << collector.jobs.size() << "] " << EscapeField(shown.string()) << "\x1B[K"
                << std::flush;

        std::string outcome;
        try {
            if (const std::string& why = folders.Make(job.folder); !why.empty()) {
                outcome = (job.folder.empty() ? output : output / job.folder).string() + ": " + why;
                writeFailed = true;
            } else {
                // A name already taken moves on to the next number; the check
                // and the placing of the finished file both refuse to replace.
                StreamedRecovery recovered;
                fs::path target;
                for (int n = 1;; ++n) {
                    target = output / job.folder / (n == 1 ? name : numbered(name, n));
                    recovered = RecoverIntoFile(*volume, job.row.Data, target.string(), Replace::Never, guard,
                                                RecoveredTimes(job.row.Times), planning);
                    if (recovered.write.outcome != WriteOutcome::AlreadyExists)
                        break;
                }
                const WriteResult& written = recovered.write;
                if (written.outcome == WriteOutcome::Written) {
                    ++(recovered.partiallyDestroyed ? partial : complete);
                    ++verdicts[recovered.plan.Checked.Kind];
                    result(EscapeField(fs::relative(target, output).string()) + "  " + size +
                           (recovered.partiallyDestroyed ? kPartiallyDestroyedOutcome : kRecoveredOutcome) + "  " +
                           PlanText(recovered.plan, planning));
                    continue;
                }
                outcome = written.outcome == WriteOutcome::OverExaminedDrive ||
                                  written.outcome == WriteOutcome::OnExaminedDevice
                              ? RefusalMessage(written)
                              : std::string(kWritingFailedMessage) + ": " + written.systemError;
                writeFailed = true;
            }
        } catch (const EDiskAccess& e) {
            outcome = e.Describe();
            readFailed = true;
        }
        ++failed;
        result(EscapeField(shown.string()) + "  " + size + "failed: " + outcome);
    }
    clearProgress();
    // Writing into a folder moves its modification time: the folders made
    // here get their directories' times only now, when all is written.
    for (const fs::path& folder : folders.Created())
        if (const auto times = collector.folderTimes.find(folder); times != collector.folderTimes.end())
            SetPathTimes((output / folder).string(), RecoveredTimes(times->second));
    out << complete << " " << kRecoveredOutcome << ", " << partial << " " << kPartiallyDestroyedOutcome << ", "
        << failed << " failed";
    if (!collector.problems.empty())
        out << ", " << collector.problems.size() << " folder(s) not read whole";
    out << "; " << verdicts[VerdictKind::Verified] << " verified, " << verdicts[VerdictKind::Damaged] << " damaged, "
        << verdicts[VerdictKind::Unchecked] << " unchecked\n";

    if (readFailed)
        return kExitReadFailed;
    if (writeFailed)
        return kExitWriteFailed;
    return partial > 0 ? kExitPartiallyDestroyed : kExitDone;
}

} // namespace kestrine::cli
