/*
 * Takes a recovery of many files from question to report: one dialog collects the options, a
 * chooser picks the target folder, and a second dialog puts the finished outcomes into words. No
 * recovery happens here; the report is built once from the records it is handed. The chooser reads
 * the kept folder but does not write it, so KeepRecoverAllFolder has to be called for the next
 * choice to start there. Two replaceable hooks stand in for the native chooser and the desktop's
 * opener while they are set.
 */
#include "window/RecoverAllDialogs.h"

#include "volume/Messages.h"
#include "window/BackgroundWork.h"
#include "window/KeptSettings.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrine {

namespace {

// ChooseRecoverAllFolder reads this key and KeepRecoverAllFolder writes it; under a changed key, a
// folder kept earlier is no longer found.
const QString kFolderKey = QStringLiteral("recovery/recoverAllFolder");

// Returns a reference to a function-local static, so the setter assigns straight through it. The
// hook starts as an empty std::function, which tests false and means that none is set.
FolderDialogHook& folderHook()
{
    static FolderDialogHook installed;
    return installed;
}

OpenUrlHook& openHook()
{
    static OpenUrlHook installed;
    return installed;
}

// Decodes the path's native bytes as a file name. This relies on the path converting to a
// std::string, as it does on POSIX systems.
QString pathText(const std::filesystem::path& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

} // namespace

RecoverAllDialog::RecoverAllDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RecoverAllDialog"));
    setWindowTitle(QStringLiteral("Recover All"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(
        QStringLiteral("Every recoverable deleted file of this folder is recovered into a folder you choose next."),
        this);
    text->setWordWrap(true);
    layout->addWidget(text);
    chkFoldersBelow = new QCheckBox(QStringLiteral("Include folders &below"), this);
    chkFoldersBelow->setObjectName(QStringLiteral("chkFoldersBelow"));
    chkDeletedFolders = new QCheckBox(QStringLiteral("Include &deleted folders"), this);
    chkDeletedFolders->setObjectName(QStringLiteral("chkDeletedFolders"));
    // Deleted folders are entered on the way down only.
    chkDeletedFolders->setEnabled(false);
    // toggled fires only on a change, so the starting state is set by hand above. Unticking the
    // first box disables the second but leaves its tick in place.
    connect(chkFoldersBelow, &QCheckBox::toggled, chkDeletedFolders, &QCheckBox::setEnabled);
    layout->addWidget(chkFoldersBelow);
    layout->addWidget(chkDeletedFolders);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// On a cancel `options` stays as the caller passed it.
bool RecoverAllDialog::Execute(RecoverAllOptions& options)
{
    if (exec() != QDialog::Accepted)
        return false;
    options.below = chkFoldersBelow->isChecked();
    // A disabled box can still be ticked: tick both, untick the first, and isChecked() is still
    // true here. Masking with `below` drops that stale choice.
    options.deletedFolders = options.below && chkDeletedFolders->isChecked();
    return true;
}

std::optional<QString> ChooseRecoverAllFolder(QWidget* parent)
{
    QString start = KeptSettings().value(kFolderKey).toString();
    // The kept folder may have been deleted or unmounted since it was stored, so it is used only
    // while it is still a directory.
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::currentPath();
    if (folderHook())
        return folderHook()(start);
    const QString chosen = QFileDialog::getExistingDirectory(parent, QStringLiteral("Recover All Into"), start);
    // The chooser reports a cancel as an empty string; turning it into nullopt gives callers the
    // same answer that a hook gives.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

void KeepRecoverAllFolder(const QString& folder) { KeptSettings().setValue(kFolderKey, folder); }

void SetFolderDialogHook(FolderDialogHook hook) { folderHook() = std::move(hook); }

// The first cause that is set wins: refusal, then folder, then reading. The write outcome is
// looked at only when those three texts are empty, so their order decides what the user is told.
QString FailureText(const RecoveredFileOutcome& file, const QString& folder)
{
    if (!file.refusal.empty())
        return QString::fromUtf8(file.refusal);
    if (!file.folderFailure.empty()) {
        // Names the directory concerned: for "a/b.txt" going into "/out" the text starts "/out/a:
        // ", and for a plain "b.txt", which has no parent path, "/out: ".
        const std::filesystem::path parent = file.relative.parent_path();
        return (parent.empty() ? folder : folder + QLatin1Char('/') + pathText(parent)) + QStringLiteral(": ") +
               QString::fromLocal8Bit(file.folderFailure);
    }
    if (!file.readFailure.empty())
        return QString::fromLocal8Bit(file.readFailure);
    switch (file.write.outcome) {
    case WriteOutcome::OverExaminedDrive:
    case WriteOutcome::OnExaminedDevice: {
        QString text =
            QString::fromLatin1(file.write.outcome == WriteOutcome::OverExaminedDrive ? kOverExaminedDriveMessage
                                                                                      : kOnExaminedDeviceMessage);
        if (!file.write.reason.empty())
            text += QStringLiteral(" (") + QString::fromLocal8Bit(file.write.reason) + QLatin1Char(')');
        return text;
    }
    // Takes every write outcome but the two above, so the text makes sense only for a file that
    // really failed.
    default:
        return QString::fromLatin1(kWritingFailedMessage) + QStringLiteral(": ") +
               QString::fromLocal8Bit(file.write.systemError);
    }
}

RecoverAllReport::RecoverAllReport(const RecoverAllSummary& summary, std::size_t files,
                                   const std::vector<RecoveredFileOutcome>& notWhole, const QStringList& problems,
                                   const QString& folder, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("RecoverAllReport"));
    setWindowTitle(QStringLiteral("Recover All"));
    auto* layout = new QVBoxLayout(this);

    // Each arg call fills the lowest-numbered marker left, so the calls must stay in the order of
    // the numbers.
    QString counts = QStringLiteral("%1 %2, %3 %4, %5 failed")
                         .arg(summary.recovered)
                         .arg(QString::fromLatin1(kRecoveredOutcome))
                         .arg(summary.partiallyDestroyed)
                         .arg(QString::fromLatin1(kPartiallyDestroyedOutcome))
                         .arg(summary.failed);
    // summary.notWhole counts folders, unlike the parameter notWhole, which lists files.
    if (!summary.notWhole.empty())
        counts += QStringLiteral(", %1 folder(s) not read whole").arg(summary.notWhole.size());
    counts += QStringLiteral("; %1 verified, %2 damaged, %3 unchecked")
                  .arg(summary.verified)
                  .arg(summary.damaged)
                  .arg(summary.unchecked);
    // The files that reached an outcome before a cancel: 3 recovered, 1 partially destroyed and 1
    // failed out of 12 give "Cancelled after 5 of 12 files."
    const std::size_t taken = static_cast<std::size_t>(summary.recovered + summary.partiallyDestroyed + summary.failed);
    if (summary.cancelled)
        counts += QStringLiteral("\nCancelled after %1 of %2 files.").arg(taken).arg(files);
    auto* lblSummary = new QLabel(counts, this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    layout->addWidget(lblSummary);
    auto* lblFolder = new QLabel(QStringLiteral("Into %1").arg(folder), this);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    lblFolder->setWordWrap(true);
    layout->addWidget(lblFolder);

    // The files that did not come back whole or right, and the folders not
    // read, one a line.
    QStringList lines = problems;
    for (const RecoveredFileOutcome& file : notWhole) {
        QString line = pathText(file.relative) + QStringLiteral("  ");
        switch (file.kind) {
        // A file recovered in full can be listed too; the verdict text added below is then what
        // sets its line apart.
        case RecoveredFileOutcome::Kind::Recovered: line += QString::fromLatin1(kRecoveredOutcome); break;
        case RecoveredFileOutcome::Kind::PartiallyDestroyed:
            line += QString::fromLatin1(kPartiallyDestroyedOutcome);
            break;
        case RecoveredFileOutcome::Kind::Failed: line += QStringLiteral("failed: ") + FailureText(file, folder); break;
        }
        if (!file.verdictText.empty())
            line += QStringLiteral("  ") + QString::fromStdString(file.verdictText);
        lines << line;
    }
    // The box is made only when there is something to list, so a search for txtDetails can find
    // nothing.
    if (!lines.isEmpty()) {
        auto* txtDetails = new QPlainTextEdit(lines.join(QLatin1Char('\n')), this);
        txtDetails->setObjectName(QStringLiteral("txtDetails"));
        txtDetails->setReadOnly(true);
        txtDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(txtDetails);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // A button with ActionRole neither accepts nor rejects, so the report stays open after the
    // folder is shown.
    QPushButton* cmdOpenFolder = buttons->addButton(QStringLiteral("&Open Folder"), QDialogButtonBox::ActionRole);
    cmdOpenFolder->setObjectName(QStringLiteral("cmdOpenFolder"));
    // `folder` is captured by value because the click comes after the constructor's reference
    // parameter has gone.
    connect(cmdOpenFolder, &QPushButton::clicked, this, [folder] { OpenFolder(folder); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void SetOpenUrlHook(OpenUrlHook hook) { openHook() = std::move(hook); }

void OpenFolder(const QString& folder)
{
    // fromLocalFile keeps a '#' or '%' in a folder's name from being read as URL syntax.
    const QUrl url = QUrl::fromLocalFile(folder);
    if (openHook())
        openHook()(url);
    else
        QDesktopServices::openUrl(url);
}

} // namespace kestrine
