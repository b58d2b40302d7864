#include "volume/RecoverAll.h"

#include "platform/FileTimes.h"
#include "platform/OutputFolders.h"
#include "platform/TargetNames.h"
#include "volume/RecoveredFileWriter.h"
#include "volume/RunsDigests.h"

#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace kestrine {

namespace {

// A file to recover and the folder (relative to the output) it goes into.
struct Job {
    EntryRow row;
    fs::path folder;
    std::vector<PathStep> directory; // from the start
};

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
    explicit Collector(NameFitter fit) : fit_(std::move(fit)) {}

    void Listed(const std::vector<PathStep>& path, const std::vector<EntryRow>& rows) override
    {
        const fs::path folder = walkedFolder(path, fit_);
        // A deleted folder is recreated even when it holds no file.
        if (!path.empty() && path.back().Deleted)
            deletedFolders.push_back(folder);
        if (!path.empty())
            folderTimes.try_emplace(folder, path.back().Times);
        for (const EntryRow& row : rows)
            if (row.Kind == kDeletedFile && CanRecover(row))
                jobs.push_back({row, folder, path});
    }

    // The files found before the failure are still recovered.
    void Unreadable(const std::vector<PathStep>& path, const std::vector<EntryRow>& rows,
                    const EDiskAccess& failure) override
    {
        Listed(path, rows);
        notWhole.push_back({path, failure.Describe()});
    }

    void TooDeep(const std::vector<PathStep>& path) override { notWhole.push_back({path, TooDeepText()}); }

    // Not counted among the folders not read whole: there was nothing of
    // it left to read.
    void Unopened(const std::vector<PathStep>& path, DeletedDirectoryState state) override
    {
        unopened.push_back({path, CannotOpenMessage(state)});
    }

    std::vector<Job> jobs;
    std::vector<fs::path> deletedFolders; // in the order walked, parents first
    std::vector<WalkProblem> notWhole, unopened;
    std::map<fs::path, EntryTimes> folderTimes; // the times of each directory below the start

private:
    NameFitter fit_;
};

Descend descendFor(const RecoverAllOptions& options)
{
    if (!options.below)
        return Descend::No;
    return options.deletedFolders ? Descend::IntoDeleted : Descend::Yes;
}

} // namespace

std::string NumberedName(const std::string& name, int n)
{
    const std::size_t dot = name.rfind('.');
    const std::string suffix = " (" + std::to_string(n) + ")";
    return dot == std::string::npos || dot == 0 ? name + suffix : name.substr(0, dot) + suffix + name.substr(dot);
}

RecoverAllSummary RecoverAll(FAT& volume, const DirectoryAt& start, const fs::path& output, const SaveGuard& guard,
                             const RecoverAllOptions& options, RecoverAllListener& listener,
                             const std::atomic<bool>* cancel)
{
    RecoverAllSummary summary;
    // Nothing is read when the guard refuses the output folder (or the
    // nearest folder of it that exists); it judges each file again.
    if (const SaveVerdict verdict = guard.CheckFolder(output.string()); !verdict.Allowed()) {
        summary.refused = Refused(verdict);
        return summary;
    }

    // On FAT, exFAT or NTFS, names lose the characters those cannot hold.
    const bool windowsNames = TakesWindowsNamesOnly(output.string());
    const NameFitter fit = [windowsNames](const std::string& name) {
        return windowsNames ? WindowsSafeName(name) : name;
    };
    Collector collector(fit);
    summary.readFailed = !WalkDirectoryTree(volume, start, EntryFilter::All, descendFor(options), collector);
    summary.notWhole = std::move(collector.notWhole);
    summary.unopened = std::move(collector.unopened);
    std::uint64_t total = 0;
    for (const Job& job : collector.jobs)
        total += job.row.Data.Size;
    listener.Found(collector.jobs.size(), total, summary);

    OutputFolders folders(output);
    for (const fs::path& folder : collector.deletedFolders)
        if (const std::string& why = folders.Make(folder); !why.empty()) {
            listener.FolderFailed(folder, why);
            summary.writeFailed = true;
        }
    for (std::size_t i = 0; i < collector.jobs.size(); ++i) {
        if (cancel != nullptr && cancel->load()) {
            summary.cancelled = true;
            break;
        }
        const Job& job = collector.jobs[i];
        const std::string name = fit(OfferedFileName(job.row.CasedName, job.row.LongName));
        RecoveredFileOutcome outcome;
        outcome.relative = job.folder / name;
        outcome.size = job.row.Data.Size;
        outcome.directory = job.directory;
        outcome.entry = job.row;
        listener.Starting(i, outcome.relative);
        try {
            if (std::string refusal = SizeRefusal(volume, job.row.Data.Size); !refusal.empty()) {
                outcome.refusal = std::move(refusal);
                summary.sizeRefused = true;
            } else if (const std::string& why = folders.Make(job.folder); !why.empty()) {
                outcome.folderFailure = why;
                summary.writeFailed = true;
            } else {
                // A name already taken moves on to the next number; the check
                // and the placing of the finished file both refuse to replace.
                StreamedRecovery recovered;
                for (int n = 1;; ++n) {
                    outcome.relative = job.folder / (n == 1 ? name : NumberedName(name, n));
                    recovered = RecoverIntoFile(volume, job.row.Data, (output / outcome.relative).string(),
                                                Replace::Never, guard, RecoveredTimes(job.row.Times), options.planning);
                    if (recovered.write.outcome != WriteOutcome::AlreadyExists)
                        break;
                }
                outcome.write = recovered.write;
                outcome.runs = recovered.plan.Runs;
                // A file written whose hashes cannot be read stays written:
                // it is said, and counts as a read that failed.
                if (recovered.write.outcome == WriteOutcome::Written && !options.digests.empty()) {
                    try {
                        outcome.digests = DigestsOfRuns(volume, recovered.plan.Runs, job.row.Data.Size, options.digests,
                                                        options.planning.KeepGoing);
                    } catch (const EDiskAccess& e) {
                        outcome.hashFailure = e.Describe();
                        summary.readFailed = true;
                    }
                }
                if (recovered.write.outcome == WriteOutcome::Written) {
                    outcome.verdict = recovered.plan.Checked;
                    outcome.verdictText = PlanText(recovered.plan, options.planning);
                    outcome.unreadable = std::move(recovered.unreadable);
                    if (!outcome.unreadable.Empty())
                        ++summary.unreadable;
                    switch (recovered.plan.Checked.Kind) {
                    case VerdictKind::Verified: ++summary.verified; break;
                    case VerdictKind::Damaged: ++summary.damaged; break;
                    case VerdictKind::Unchecked: ++summary.unchecked; break;
                    }
                }
                if (recovered.write.outcome == WriteOutcome::Written)
                    outcome.kind = recovered.partiallyDestroyed ? RecoveredFileOutcome::Kind::PartiallyDestroyed
                                                                : RecoveredFileOutcome::Kind::Recovered;
                else
                    summary.writeFailed = true;
            }
        } catch (const EDiskAccess& e) {
            outcome.readFailure = e.Describe();
            summary.readFailed = true;
        }
        switch (outcome.kind) {
        case RecoveredFileOutcome::Kind::Recovered: ++summary.recovered; break;
        case RecoveredFileOutcome::Kind::PartiallyDestroyed: ++summary.partiallyDestroyed; break;
        case RecoveredFileOutcome::Kind::Failed:
            ++summary.failed;
            outcome.relative = job.folder / name; // where it was meant to go
            break;
        }
        summary.bytes += outcome.size;
        listener.Finished(outcome, summary.bytes);
    }
    // Writing into a folder moves its modification time: the folders made
    // here get their directories' times only now, when all is written.
    for (const fs::path& folder : folders.Created())
        if (const auto times = collector.folderTimes.find(folder); times != collector.folderTimes.end())
            SetPathTimes((output / folder).string(), RecoveredTimes(times->second));
    return summary;
}

} // namespace kestrine
