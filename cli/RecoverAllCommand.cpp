// `kestrine-cli recover --all`: every recoverable deleted file of a
// directory, and with --recursive of the live directories below it, into a
// folder, recreating the directories' paths. Nothing that exists is ever
// replaced: a name already taken gets " (2)", " (3)" ... before its
// extension.
#include "cli/DirectoryPath.h"
#include "cli/ExitCodes.h"
#include "cli/LsCommand.h"
#include "cli/RecoverCommand.h"
#include "volume/Messages.h"
#include "volume/RecoveredFileWriter.h"
#include "volume/TextEncoding.h"

#include <filesystem>
#include <set>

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

class Collector {
public:
    Collector(FAT& volume, bool recursive) : volume_(volume), recursive_(recursive) {}

    void collect(std::uint32_t cluster, const fs::path& folder)
    {
        if (!seen_.insert(DirectoryIdentity(volume_, cluster)).second)
            return;
        std::vector<EntryRow> rows;
        ListDirectory(volume_, cluster, EntryFilter::All, rows);
        for (const EntryRow& row : rows)
            if (row.Kind == kDeletedFile && row.Condition == kRecoverable)
                jobs.push_back({row, folder});
        if (recursive_)
            for (const EntryRow& row : rows)
                if (row.Kind == kDirectory && row.Caption != kParentCaption)
                    collect(row.Data.FirstCluster, folder / OfferedFileName(row.Caption, row.LongName));
    }

    std::vector<Job> jobs;

private:
    FAT& volume_;
    bool recursive_;
    std::set<std::uint32_t> seen_;
};

} // namespace

int RunRecoverAll(const RecoverOptions& options, std::ostream& out, std::ostream& err)
{
    const std::unique_ptr<FAT> volume = MountSource(options.source);
    const ReadAheadScope run(*volume); // the listings and every recovery: one operation
    const DirectoryRef dir = ResolveDirectory(*volume, options.path.empty() ? "/" : options.path);
    const fs::path output = options.output.empty() ? fs::path(".") : fs::path(options.output);

    Collector collector(*volume, options.recursive);
    collector.collect(dir.Cluster, {});

    // Stop before writing anything when the output folder, or the nearest
    // folder of it that exists, lies on the examined device.
    fs::path existing = fs::absolute(output);
    while (!fs::exists(existing) && existing.has_parent_path() && existing != existing.parent_path())
        existing = existing.parent_path();
    if (FolderLiesOnBacking(existing.string(), options.source))
        throw CommandError{kExitWriteFailed, output.string() + ": " + kOnExaminedDeviceMessage};

    const bool progress = options.progress;
    int complete = 0, partial = 0, failed = 0;
    bool readFailed = false, writeFailed = false;
    for (std::size_t i = 0; i < collector.jobs.size(); ++i) {
        const Job& job = collector.jobs[i];
        const std::string name = OfferedFileName(job.row.Caption, job.row.LongName);
        const fs::path shown = job.folder / name;
        if (progress)
            err << "\r[" << i + 1 << "/" << collector.jobs.size() << "] " << EscapeField(shown.string()) << "\x1B[K"
                << std::flush;

        std::string outcome;
        try {
            std::error_code ec;
            fs::create_directories(output / job.folder, ec);
            // A name already taken moves on to the next number; the check
            // and the placing of the finished file both refuse to replace.
            StreamedRecovery recovered;
            fs::path target;
            for (int n = 1;; ++n) {
                target = output / job.folder / (n == 1 ? name : numbered(name, n));
                recovered =
                    RecoverIntoFile(*volume, job.row.Data, target.string(), Replace::Never, IdentityOf(options.source));
                if (recovered.write.outcome != WriteOutcome::AlreadyExists)
                    break;
            }
            const WriteResult& written = recovered.write;
            if (written.outcome == WriteOutcome::Written) {
                outcome = recovered.partiallyDestroyed ? kPartiallyDestroyedOutcome : kRecoveredOutcome;
                ++(recovered.partiallyDestroyed ? partial : complete);
                out << EscapeField(fs::relative(target, output).string()) << "  " << job.row.Data.Size << " bytes  "
                    << outcome << '\n';
                continue;
            }
            outcome = written.outcome == WriteOutcome::OverExaminedDrive
                          ? kOverExaminedDriveMessage
                          : std::string(kWritingFailedMessage) + ": " + written.systemError;
            writeFailed = true;
        } catch (const EDiskAccess& e) {
            outcome = e.Message;
            readFailed = true;
        }
        ++failed;
        out << EscapeField(shown.string()) << "  " << job.row.Data.Size << " bytes  failed: " << outcome << '\n';
    }
    if (progress)
        err << "\r\x1B[K" << std::flush;
    out << complete << " " << kRecoveredOutcome << ", " << partial << " " << kPartiallyDestroyedOutcome << ", "
        << failed << " failed\n";

    if (readFailed)
        return kExitReadFailed;
    if (writeFailed)
        return kExitWriteFailed;
    return partial > 0 ? kExitPartiallyDestroyed : kExitDone;
}

} // namespace kestrine::cli
