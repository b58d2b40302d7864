#include "volume/RecoverAll.h"

#include "platform/output/FileTimes.h"
#include "platform/output/OutputFolders.h"
#include "platform/output/TargetNames.h"
#include "volume/RecoveredFileWriter.h"
#include "volume/RunsDigests.h"

#include <functional>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace kestrine {

namespace {

// A file to recover, the folder (relative to the output) it goes into, and
// the name it is meant to have there: its offered name, or that name with
// the number that keeps it apart from the other files and folders of this
// run in the same folder.
struct Job {
    EntryRow row;
    fs::path folder;
    std::vector<PathStep> directory; // from the start
    std::string offered;             // the name as the volume offers it, fitted to the output
    std::string name;                // the name planned for it
};

// A name as the output's file system can hold it.
using NameFitter = std::function<std::string(const std::string&)>;

// The names this run gives in each folder below the output, files' and
// folders' alike, so that no two entries of the volume meet: a deleted file
// DATA beside a live folder DATA, or a deleted folder beside a live one of
// the same name, each keep their own. The first comes by the name; each
// later one takes " (2)", " (3)" ..., as a file's name taken on the disk
// does. Where the output's file system ignores case (FAT, exFAT, NTFS), so
// does the comparison. (A file that was in the output folder before the
// run, where a folder is to be made, is not the run's: that folder cannot
// be made, and the files for it fail with the reason.)
class RunNames {
public:
    explicit RunNames(bool ignoreCase) : ignoreCase_(ignoreCase) {}

    // The name a file or folder wanting `name` in `folder` gets, now taken.
    std::string Claim(const fs::path& folder, const std::string& name)
    {
        for (int n = 1;; ++n) {
            std::string candidate = n == 1 ? name : NumberedName(name, n);
            if (Taken(folder, candidate))
                continue;
            names_[folder].insert(key(candidate));
            return candidate;
        }
    }

    bool Taken(const fs::path& folder, const std::string& name) const
    {
        const auto in = names_.find(folder);
        return in != names_.end() && in->second.count(key(name)) != 0;
    }

    void Take(const fs::path& folder, const std::string& name) { names_[folder].insert(key(name)); }

private:
    std::string key(const std::string& name) const
    {
        std::string k = name;
        if (ignoreCase_)
            for (char& c : k)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
        return k;
    }

    bool ignoreCase_;
    std::map<fs::path, std::set<std::string>> names_;
};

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

// Gathers the recoverable files of every directory the walk lists, and what
// could not be walked. Each directory of the walk is recreated as a folder
// of its own: its offered name below its parent's folder, numbered when
// that name is taken in this run (the walk lists a directory before those
// below it, and each directory's files before its subdirectories).
class Collector final : public DirectoryTreeVisitor {
public:
    Collector(NameFitter fit, RunNames& names) : fit_(std::move(fit)), names_(names) {}

    void Listed(const std::vector<PathStep>& path, const std::vector<EntryRow>& rows) override
    {
        const fs::path folder = folderOf(path);
        // A deleted folder is recreated even when it holds no file.
        if (!path.empty() && path.back().Deleted)
            deletedFolders.push_back(folder);
        if (!path.empty())
            folderTimes.try_emplace(folder, path.back().Times);
        for (const EntryRow& row : rows)
            if (row.Kind == kDeletedFile && CanRecover(row)) {
                const std::string offered = fit_(OfferedFileName(row.CasedName, row.LongName));
                jobs.push_back({row, folder, path, offered, names_.Claim(folder, offered)});
            }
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
    // The folder of the directory at `path`. The walk goes depth first, so
    // the folders of the directories above it are the last ones given at
    // each depth.
    fs::path folderOf(const std::vector<PathStep>& path)
    {
        folders_.resize(path.size());
        if (path.empty())
            return folders_.emplace_back();
        const PathStep& step = path.back();
        const fs::path& parent = folders_.back();
        const std::string wanted =
            fit_(step.Deleted ? deletedFolderName(step) : OfferedFileName(step.CasedName, step.LongName));
        return folders_.emplace_back(parent / names_.Claim(parent, wanted));
    }

    NameFitter fit_;
    RunNames& names_;
    std::vector<fs::path> folders_; // the folder of each directory on the current path, the start's first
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
    const std::string suffix = " (" + std::to_string(n) + ")";
    const std::size_t dot = name.rfind('.');
    std::string stem = name, extension;
    if (dot != std::string::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    // An extension that leaves no room for the number is no extension to keep.
    if (extension.size() + suffix.size() >= kMaxNameBytes) {
        stem = name;
        extension.clear();
    }
    // The name is shortened before the number, at a character's start (a
    // UTF-8 continuation byte is 10xxxxxx), so that it stays one the
    // system takes.
    const std::size_t room = kMaxNameBytes - suffix.size() - extension.size();
    if (stem.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    return stem + suffix + extension;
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
    RunNames names(windowsNames);
    Collector collector(fit, names);
    summary.readFailed = !WalkDirectoryTree(volume, start, EntryFilter::All, descendFor(options), collector);
    summary.notWhole = std::move(collector.notWhole);
    summary.unopened = std::move(collector.unopened);
    std::uint64_t total = 0;
    for (const Job& job : collector.jobs)
        total += job.row.Data.Size;
    listener.Found(collector.jobs.size(), total, summary);

    // Every folder is opened relative to the output's descriptor and
    // judged before anything is made in it.
    OutputFolders folders(output, guard);
    for (const fs::path& folder : collector.deletedFolders)
        if (const WriteResult& why = folders.Make(folder).Opened(); why.outcome != WriteOutcome::Written) {
            listener.FolderFailed(folder,
                                  why.outcome == WriteOutcome::CannotOpen ? why.systemError : RefusalMessage(why));
            summary.writeFailed = true;
        }
    for (std::size_t i = 0; i < collector.jobs.size(); ++i) {
        if (cancel != nullptr && cancel->load()) {
            summary.cancelled = true;
            break;
        }
        const Job& job = collector.jobs[i];
        RecoveredFileOutcome outcome;
        outcome.relative = job.folder / job.name;
        outcome.size = job.row.Data.Size;
        outcome.directory = job.directory;
        outcome.entry = job.row;
        listener.Starting(i, outcome.relative);
        try {
            const GuardedFolder* folder = nullptr;
            if (std::string refusal = SizeRefusal(volume, job.row.Data.Size); !refusal.empty()) {
                outcome.refusal = std::move(refusal);
                summary.sizeRefused = true;
            } else if (folder = &folders.Make(job.folder); folder->Opened().outcome == WriteOutcome::CannotOpen) {
                outcome.folderFailure = folder->Opened().systemError;
                summary.writeFailed = true;
            } else {
                // A name already taken on the disk moves on to the next number
                // that no other file or folder of this run has; the check and
                // the placing of the finished file both refuse to replace.
                StreamedRecovery recovered;
                std::string name = job.name;
                for (int n = 1;; ++n) {
                    if (n > 1) {
                        name = NumberedName(job.offered, n);
                        if (names.Taken(job.folder, name))
                            continue;
                        names.Take(job.folder, name);
                    }
                    outcome.relative = job.folder / name;
                    recovered = RecoverIntoFile(volume, job.row.Data, *folder, name, Replace::Never, guard,
                                                RecoveredTimes(job.row.Times), options.planning);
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
            outcome.relative = job.folder / job.name; // where it was meant to go
            break;
        }
        summary.bytes += outcome.size;
        listener.Finished(outcome, summary.bytes);
    }
    // Writing into a folder moves its modification time: the folders made
    // here get their directories' times only now, when all is written.
    for (const fs::path& folder : folders.Created())
        if (const auto times = collector.folderTimes.find(folder); times != collector.folderTimes.end())
            if (const GuardedFolder& made = folders.Make(folder); made.IsOpen())
                SetFileTimes(made.Descriptor(), RecoveredTimes(times->second));
    return summary;
}

} // namespace kestrine
