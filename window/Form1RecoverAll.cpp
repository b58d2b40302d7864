// Recover All: every recoverable deleted file of the directory shown into
// a folder, by the core's RecoverAll (as `kestrine-cli recover --all`), on
// a worker thread with its progress, then a summary with Open Folder.
#include "window/Form1.h"

#include "volume/DeletedClaims.h"
#include "volume/DiskAccess.h"
#include "volume/Messages.h"
#include "volume/RecoverAll.h"
#include "volume/TextEncoding.h"
#include "window/BackgroundWork.h"
#include "window/KeptSettings.h"
#include "window/MessageBox.h"
#include "window/RecoverAllDialogs.h"

#include <QFile>
#include <QToolButton>

#include <mutex>

namespace kestrine {

namespace {

// Hears the core on the worker: the counts go to the progress, the files
// that did not come back whole are kept for the summary.
class Progress final : public RecoverAllListener {
public:
    explicit Progress(WorkProgress& progress) : progress_(progress) {}

    void Found(std::size_t files, std::uint64_t bytes, const RecoverAllSummary&) override
    {
        progress_.total = files;
        progress_.bytes = bytes;
    }

    void FolderFailed(const std::filesystem::path& relative, const std::string& why) override
    {
        RecoveredFileOutcome failed;
        failed.relative = relative / "";
        failed.folderFailure = why;
        const std::lock_guard<std::mutex> lock(mutex_);
        folders_.push_back(std::move(failed));
    }

    void Finished(const RecoveredFileOutcome& outcome, std::uint64_t bytesDone) override
    {
        const bool damaged = outcome.verdict && outcome.verdict->Kind == VerdictKind::Damaged;
        if (outcome.kind != RecoveredFileOutcome::Kind::Recovered || damaged) {
            const std::lock_guard<std::mutex> lock(mutex_);
            notWhole_.push_back(outcome);
        }
        progress_.done += 1;
        progress_.bytesDone = bytesDone;
    }

    // Read once the worker is done.
    const std::vector<RecoveredFileOutcome>& NotWhole() const { return notWhole_; }
    const std::vector<RecoveredFileOutcome>& Folders() const { return folders_; }

private:
    WorkProgress& progress_;
    std::mutex mutex_;
    std::vector<RecoveredFileOutcome> notWhole_, folders_;
};

QString recoverAllText(const WorkProgress& progress)
{
    return QStringLiteral("Recovering file %1 of %2\n%3 of %4")
        .arg(std::min(progress.done + 1, progress.total.load()))
        .arg(progress.total.load())
        .arg(SizeText(progress.bytesDone), SizeText(progress.bytes));
}

} // namespace

void TForm1::cmdRecoverAllClick()
{
    if (!CurrentVolume || !cmdRecoverAll->isEnabled())
        return;
    RecoverAllOptions options;
    RecoverAllDialog choices(this);
    if (!choices.Execute(options))
        return;
    const std::optional<QString> folder = ChooseRecoverAllFolder(this);
    if (!folder)
        return;

    const SaveGuard guard = saveGuard();
    const std::filesystem::path output = QFile::encodeName(*folder).toStdString();
    WorkProgress progress;
    Progress listener(progress);
    RecoverAllSummary summary;
    const WorkDialog dialog{"RecoverAllProgress", QStringLiteral("Recover All"), true, recoverAllText};
    runOffGuiThread(dialog, progress, [&] {
        const ReadAheadScope run(*CurrentVolume); // the listings and every recovery: one operation
        DeletedClaims claims(*CurrentVolume);     // gathered once, when a file's search first needs it
        options.planning.Claims = &claims;
        summary = RecoverAll(*CurrentVolume, shownDirectory_, output, guard, options, listener, &progress.cancel);
    });
    if (summary.refused) {
        MessageBox(QString::fromLatin1(summary.refused->outcome == WriteOutcome::OverExaminedDrive
                                           ? kOverExaminedDriveMessage
                                           : kOnExaminedDeviceMessage),
                   MB_ICONERROR);
        return;
    }
    KeepRecoverAllFolder(*folder);

    // What the walk could not read: the directory's path from the one
    // shown, in the names' code page.
    QStringList problems;
    for (const auto* said : {&summary.notWhole, &summary.unopened})
        for (const WalkProblem& problem : *said) {
            std::string path;
            for (const PathStep& step : problem.path)
                path += step.Caption + '\\';
            problems << QString::fromStdString(
                DecodeToUtf8(CurrentVolume->ShortNameCodePage(), path + ": " + problem.text));
        }
    std::vector<RecoveredFileOutcome> notWhole = listener.Folders();
    notWhole.insert(notWhole.end(), listener.NotWhole().begin(), listener.NotWhole().end());
    RecoverAllReport report(summary, static_cast<std::size_t>(progress.total), notWhole, problems, *folder, this);
    report.exec();
}

} // namespace kestrine
