#include "window/Form1.h"

#include "platform/drives/SystemDrives.h"
#include "platform/output/TargetNames.h"
#include "volume/DeletedClaims.h"
#include "volume/DeletedDirectory.h"
#include "volume/Messages.h"
#include "volume/RecoveredFileWriter.h"
#include "volume/Recovery.h"
#include "volume/TemporaryCollection.h"
#include "window/About.h"
#include "window/BackgroundWork.h"
#include "window/DirectoryList.h"
#include "window/DriveChooser.h"
#include "window/Guarded.h"
#include "window/Images.h"
#include "window/KeptSettings.h"
#include "window/MessageBox.h"
#include "window/OpenImageDialog.h"
#include "window/PreviewPane.h"
#include "window/Properties.h"
#include "window/RecoverySaveDialog.h"
#include "window/TabStopLabel.h"
#include "window/Texts.h"
#include "window/UserGuide.h"
#include "window/WaitCursor.h"

#include <QAction>
#include <QActionGroup>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

namespace kestrine {

namespace {

// Panel 0 of the status bar once a drive could not be opened or listed.
const QString kUnreadableText = QStringLiteral("Unreadable");

// The one setting the window keeps: the code page of 8.3 names.
const QString kCodePageKey = QStringLiteral("names/codePage");

// How long the status bar shows where a recovered file was saved, in
// milliseconds, before the path of the directory comes back.
constexpr int kSavedPathShownFor = 15000;

// The list is hidden while its rows are replaced and shown again on every
// way out, so that a failed read never leaves it hidden.
class HiddenWhileFilling {
public:
    explicit HiddenWhileFilling(QWidget* list) : list_(list) { list_->hide(); }
    ~HiddenWhileFilling() { list_->show(); }
    HiddenWhileFilling(const HiddenWhileFilling&) = delete;
    HiddenWhileFilling& operator=(const HiddenWhileFilling&) = delete;

private:
    QWidget* list_;
};

// Network drives, CD-ROMs, RAM disks and drives of unknown type cannot be
// examined; the chooser offers only the removable and fixed drives.
bool examinable(char letter)
{
    const std::string root = std::string(1, letter) + ":\\";
    const DriveType type = GetDriveTypeA(root.c_str());
    return type == DriveType::Removable || type == DriveType::Fixed;
}

// The local files among dropped URLs.
QStringList localFiles(const QMimeData* data)
{
    QStringList files;
    if (data != nullptr)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files << url.toLocalFile();
    return files;
}

} // namespace

TForm1::TForm1(DiskServiceOpener openService, QWidget* parent)
    : QMainWindow(parent), openService_(std::move(openService))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kApplicationTitle);
    setWindowIcon(Images().ProgramIcon());

    // A code page that cannot be had (any more) leaves 437.
    if (const Expected<CodePage, std::string> kept =
            CodePageNumbered(KeptSettings().value(kCodePageKey, kDefaultCodePage).toUInt()))
        codePage_ = *kept;

    buildMenus();
    buildToolBars();
    buildStatusBar();
    buildKeys();

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    lstDir = new DirectoryList(panel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lstDir);
    setCentralWidget(panel);
    buildPreview();

    SaveDialog1 = new RecoverySaveDialog(this);
    savedPathShown_ = new QTimer(this);
    savedPathShown_->setObjectName(QStringLiteral("SavedPathShown"));
    savedPathShown_->setSingleShot(true);
    connect(savedPathShown_, &QTimer::timeout, this, [this] { statusPanel1->setText(locationText()); });
    OpenDialog1 = new OpenImageDialog(this);
    setAcceptDrops(true);

    resize(740, 560);
    CentreOnScreen(this);

    DriveCombo->Fill(InstalledDriveTable());
    connectHandlers();
    restoreLooks();
    FormCreate();
}

// The preview's work stops before the volume it reads goes, and the pane
// no longer follows the dock, which is hidden as the window goes.
TForm1::~TForm1()
{
    disconnect(dockPreview, nullptr, this, nullptr);
    pnlPreview->Clear();
}

// Keeps only the drives that can be examined.
void TForm1::FormCreate()
{
    int index = 0;
    while (index < DriveCombo->count()) {
        if (examinable(DriveCombo->DriveAt(index)->Letter))
            ++index;
        else
            DriveCombo->RemoveEntry(index);
    }
}

void TForm1::cmdOpenImageClick()
{
    if (OpenDialog1->Execute())
        OpenImages({OpenDialog1->FileName});
}

void TForm1::OpenImages(const QStringList& paths)
{
    DriveTable table = InstalledDriveTable();
    const std::size_t before = table.Drives().size();
    std::vector<std::string> warnings;
    char first = 0;
    for (const QString& path : paths) {
        const char letter = AddPathDrives(table, QFile::encodeName(path).toStdString(), warnings, SaveGuardRoots);
        if (first == 0)
            first = letter;
    }
    // The disk service is made anew from the installed table at each
    // opening, so the new drives can be read from here on.
    InstallDriveTable(table);
    for (std::size_t i = before; i < table.Drives().size(); ++i)
        if (examinable(table.Drives()[i].Letter))
            DriveCombo->AddEntry(table.Drives()[i]);

    if (!warnings.empty()) {
        QString text;
        for (const std::string& warning : warnings)
            text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromLocal8Bit(warning);
        MessageBox(text, MB_ICONEXCLAMATION);
    }
    const int index = first != 0 ? DriveCombo->IndexOf(first) : -1;
    if (index < 0)
        return;
    if (index == DriveCombo->currentIndex())
        DriveComboChange(); // already picked: read anew, as Refresh does
    else
        DriveCombo->setCurrentIndex(index); // the chooser's change opens it
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QStringList files = localFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    Guarded([this, files] { OpenImages(files); })();
}

QString TForm1::locationText() const
{
    // exFAT names are carried as UTF-8 whatever code page is chosen.
    const CodePage& names = CurrentVolume ? CurrentVolume->ShortNameCodePage() : codePage_;
    return QChar::fromLatin1(DriveCombo->Drive()) + QLatin1Char(':') +
           QString::fromStdString(DecodeToUtf8(names, CurrentPath));
}

void TForm1::WritePathPanel()
{
    savedPathShown_->stop();
    statusPanel1->setText(locationText());
}

void TForm1::showSavedPath(const std::string& path, const std::string& verdict)
{
    QString text = QStringLiteral("Saved to ") + QFile::decodeName(QByteArray::fromStdString(path));
    if (!verdict.empty())
        text += QStringLiteral(" \u2014 ") + QString::fromStdString(verdict);
    statusPanel1->setText(text);
    savedPathShown_->start(kSavedPathShownFor);
}

void TForm1::DriveComboChange()
{
    // A failure not yet told is of a drive that this opening replaces.
    unreportedFailure_ = false;
    const char letter = DriveCombo->Drive();
    if (letter == 0) {
        // No drive to open (every drive was filtered out): only the list empties.
        lstDir->Model()->Refill([](std::vector<EntryRow>&) {});
        lstDirChange(ItemChange::State);
        return;
    }
    trail_.Restart(); // the root: "\"
    WritePathPanel();

    // The old volume, and with it its device, goes before the new one is
    // made, so at most one is ever open; its rows go with it, and the
    // commands that acted on them.
    pnlPreview->Clear();
    CurrentVolume.reset();
    examinedDrive_.reset();
    cmdRecoverAll->setEnabled(false);
    lstDir->Model()->Refill([](std::vector<EntryRow>&) {});
    lstDirChange(ItemChange::State);

    try {
        examinedDrive_ = *DriveCombo->CurrentDrive();
        CurrentVolume = std::make_unique<FAT>(letter, openService_);
        CurrentVolume->SetShortNameCodePage(codePage_);
        CurrentVolume->SetLostFoldersListed(mnuLostFolders->isChecked());
        lstDir->SetOneNameColumns(!CurrentVolume->Format().HasShortNames());
        // A volume whose mount failed fails its listing here.
        ShowDirectory(0);
    } catch (...) {
        showDriveFailure(driveFailureReason(std::current_exception()));
        // Whatever went wrong, the user hears of it once; while the window
        // is still being made (the start drive), once it is first shown.
        if (isVisible())
            reportNotReady();
        else
            unreportedFailure_ = true;
    }
}

void TForm1::reportNotReady()
{
    MessageBox(QString::fromLatin1(kNotReadyMessage), MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_TOPMOST);
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!unreportedFailure_)
        return;
    // Once the showing is done, so that the box comes up over the window.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!unreportedFailure_ || !isVisible())
                return;
            unreportedFailure_ = false;
            reportNotReady();
        },
        Qt::QueuedConnection);
}

void TForm1::showDriveFailure(const QString& reason)
{
    savedPathShown_->stop();
    statusPanel0->setText(kUnreadableText);
    statusPanel1->setText(reason.isEmpty() ? locationText() : locationText() + QStringLiteral("  ") + reason);
}

QString TForm1::driveFailureReason(std::exception_ptr error) const
{
    if (CurrentVolume && !CurrentVolume->Valid() && !CurrentVolume->FailureReason().empty())
        return QString::fromLocal8Bit(CurrentVolume->FailureReason());
    if (CurrentVolume && CurrentVolume->Disk() != nullptr) {
        const ServiceFailure why = CurrentVolume->Disk()->LastFailure();
        if (!why.text.empty())
            return QString::fromLocal8Bit(why.text);
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return QString::fromLatin1(kOutOfMemoryMessage);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return {};
    }
}

bool TForm1::ShowDirectory(std::uint32_t cluster) { return ShowDirectory(DirectoryAt{cluster, false}); }

bool TForm1::ShowDirectory(const DirectoryAt& directory)
{
    if (!CurrentVolume)
        return false;
    {
        const WaitCursor wait;
        // The rows are read on a worker, so that the window is still drawn
        // while a large directory is read; the list takes them in one
        // model reset, sorted once at the end by the list's order
        // (lstDirCompare is CompareRows: directories first, then the
        // captions' bytes), so a directory of 65,535 entries is not redrawn
        // row by row.
        const EntryFilter filter = mnuDeletedOnly->isChecked() ? EntryFilter::DeletedOnly : EntryFilter::All;
        std::vector<EntryRow> read;
        std::exception_ptr failed;
        WorkProgress progress;
        const WorkDialog dialog{"ListingProgress", QStringLiteral("Reading"), false,
                                [](const WorkProgress&) { return QStringLiteral("Reading the folder\u2026"); }};
        runOffGuiThread(dialog, progress, [&] {
            try {
                ListDirectory(*CurrentVolume, directory, filter, read);
            } catch (...) {
                failed = std::current_exception(); // the rows read so far are still shown
            }
        });
        trail_.AddParentRow(*CurrentVolume, read); // the way up stays, whatever failed
        {
            const HiddenWhileFilling hidden(lstDir);
            lstDir->Model()->Refill([&](std::vector<EntryRow>& rows) { rows = std::move(read); });
        }
        if (failed) {
            // The reset dropped the selection without a word: the commands
            // follow the rows that stay.
            lstDirChange(ItemChange::State);
            std::rethrow_exception(failed);
        }
    }
    shownDirectory_ = directory;
    cmdRecoverAll->setEnabled(true);
    writeCount();
    lstDir->FocusFirstRow();
    lstDirChange(ItemChange::State); // an empty directory reports no change of its own
    lstDir->setFocus();
    return true;
}

void TForm1::writeCount()
{
    int shown = 0, deleted = 0, recoverable = 0;
    const EntryModel* model = lstDir->Model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (!lstDir->IsShown(row))
            continue;
        const EntryRow& entry = model->Row(row);
        ++shown;
        deleted += IsDeletedKind(entry.Kind) ? 1 : 0;
        // On exFAT a Partly overwritten file is recovered as a Recoverable one is.
        recoverable += CanRecover(entry) ? 1 : 0;
    }
    statusPanel0->setText(
        QStringLiteral("%1 object(s), %2 deleted, %3 recoverable").arg(shown).arg(deleted).arg(recoverable));
}

void TForm1::UseDialogs(TfrmAbout* about, TfrmProperties* properties)
{
    frmAbout = about;
    frmProperties = properties;
}

void TForm1::cmdRefreshClick() { DriveComboChange(); }

bool TForm1::isParentRow(int index) const
{
    const EntryModel* model = lstDir->Model();
    if (!CurrentVolume || index < 0 || index >= model->rowCount())
        return false;
    return trail_.IsParentRow(*CurrentVolume, model->Row(index), static_cast<std::size_t>(index));
}

void TForm1::enterDirectory(const EntryRow& row, bool parent)
{
    // The listing below replaces the rows: the row is not looked at again.
    // Only a parent row of CurrentVolume's listing goes up.
    const DirectoryAt directory = parent ? trail_.Up(*CurrentVolume, row.Data.FirstCluster) : trail_.Enter(row);
    WritePathPanel();
    ShowDirectory(directory);
}

void TForm1::lstDirDblClick()
{
    const std::optional<int> selected = lstDir->SelectedRow();
    if (!selected)
        return;
    const EntryRow row = lstDir->Model()->Row(*selected);
    if (row.Kind == kDirectory) {
        enterDirectory(row, isParentRow(*selected));
        return;
    }
    // The condition as it was listed: should the first cluster have been
    // taken since, the recovery simply moves on past it.
    if (row.Kind == kDeletedFile && CanRecover(row)) {
        RecoverDeletedFile();
        return;
    }
    MessageBox(QString::fromLatin1(kCannotUndeleteMessage), MB_ICONINFORMATION);
}

void TForm1::cmdUpClick()
{
    if (lstDir->Model()->rowCount() == 0 || !CurrentVolume)
        return;
    // Up is offered only while row 0 is the parent row: its cluster is the
    // parent directory's (0 for the root).
    const DirectoryAt up = trail_.Up(*CurrentVolume, lstDir->Model()->Row(0).Data.FirstCluster);
    WritePathPanel();
    ShowDirectory(up);
}

// A double click keeps refusing a deleted folder: opening it is a step of
// its own, taken only when the folder can still be read (EnterDeleted).
void TForm1::mnuOpenDeletedClick()
{
    const std::optional<int> selected = lstDir->SelectedRow();
    if (!selected || !CurrentVolume)
        return;
    const EntryRow row = lstDir->Model()->Row(*selected);
    if (row.Kind != kDeletedDirectory)
        return;
    const DeletedDirectoryState state = trail_.EnterDeleted(*CurrentVolume, row);
    if (state != DeletedDirectoryState::Opens) {
        MessageBox(QString::fromLatin1(CannotOpenMessage(state)), MB_ICONINFORMATION);
        return;
    }
    WritePathPanel();
    ShowDirectory(trail_.Current());
}

// The evidence is never the target: the drive being examined and every
// drive named on the command line may be neither written over nor onto (a
// folder whose file system keeps its data on one of them is refused), and
// no other backing of the drive table may be written over.
SaveGuard TForm1::saveGuard() const
{
    std::vector<std::string> examined, everyBacking;
    if (examinedDrive_)
        examined.push_back(examinedDrive_->Backing);
    for (const Drive& drive : InstalledDriveTable().Drives()) {
        everyBacking.push_back(drive.Backing);
        if (drive.Named)
            examined.push_back(drive.Backing);
    }
    return SaveGuard(examined, everyBacking, SaveGuardRoots);
}

// Collects the clusters first, then asks where the file goes, then writes.
// What the save guard refuses is said, and the dialog offered again.
//
// Names: FAT, exFAT and NTFS cannot hold '?' and a few other characters
// (platform/output/TargetNames.h). The name offered fits the folder the dialog
// opens in. Should the user keep the offered name but pick another folder,
// it is fitted to that folder before writing; if that changed it and the
// fitted name is taken, nothing is replaced: the dialog is offered again
// with the fitted name, where it asks before replacing. A name the user
// typed is used as typed.
void TForm1::RecoverDeletedFile()
{
    const std::optional<int> selected = lstDir->SelectedRow();
    if (!selected || !CurrentVolume)
        return;
    const EntryRow row = lstDir->Model()->Row(*selected);
    // A size larger than the volume is damaged or crafted: nothing is
    // collected, and no file of zeros is written for it.
    if (const std::string refusal = SizeRefusal(*CurrentVolume, row.Data.Size); !refusal.empty()) {
        MessageBox(QString::fromLatin1(kCannotUndeleteMessage) + QLatin1Char('\n') + QString::fromUtf8(refusal),
                   MB_ICONERROR);
        return;
    }

    // The clusters go into an unnamed temporary file, not into memory; it
    // lives until the end of this call, whichever way it ends. The
    // collection runs on a worker: a large file shows its progress, and
    // its Cancel ends the recovery with nothing written and nothing said.
    // "Out of memory" when not even a temporary file can be had, or filled.
    const SaveGuard guard = saveGuard();
    TemporaryCollection file;
    WorkProgress progress;
    progress.bytes = row.Data.Size;
    try {
        const WaitCursor wait;
        const QString name = QString::fromStdString(OfferedFileName(row.CasedName, row.LongName));
        const WorkDialog dialog{"UndeleteProgress", QStringLiteral("Undelete"), true, [name](const WorkProgress& p) {
                                    return QStringLiteral("Gathering the clusters of %1\n%2 of %3")
                                        .arg(name, SizeText(p.bytesDone), SizeText(p.bytes));
                                }};
        runOffGuiThread(dialog, progress, [&] {
            // The fragment search steps around where the volume's other
            // deleted files begin; they are gathered only if it runs.
            DeletedClaims claims(*CurrentVolume);
            PlanOptions planning;
            planning.Claims = &claims;
            file = CollectToTemporaryFile(*CurrentVolume, row.Data, guard, planning, &progress.cancel,
                                          &progress.bytesDone);
        });
    } catch (const std::bad_alloc&) {
        file.file.reset();
    }
    if (progress.cancel)
        return;
    if (!file.file || file.collected == Collection::Stopped) {
        MessageBox(QString::fromLatin1(kOutOfMemoryMessage), MB_ICONERROR);
        return;
    }
    if (file.collected == Collection::PartiallyDestroyed)
        MessageBox(QString::fromLatin1(kPartiallyDestroyedMessage), MB_ICONINFORMATION);

    std::string name = OfferedFileName(row.CasedName, row.LongName);
    for (;;) {
        const std::string offered =
            NameFor(QFile::encodeName(SaveDialog1->StartFolder()).toStdString(), name, SaveGuardRoots);
        SaveDialog1->FileName = QFile::decodeName(QByteArray::fromStdString(offered));
        if (!SaveDialog1->Execute())
            return; // cancelled: nothing written, nothing said
        const QFileInfo chosen(SaveDialog1->FileName);
        const std::string folder = QFile::encodeName(chosen.absolutePath()).toStdString();
        std::string fileName = QFile::encodeName(chosen.fileName()).toStdString();
        // The dialog has asked before replacing the name chosen in it.
        Replace replace = Replace::Allowed;
        if (fileName == offered) {
            const std::string fitted = NameFor(folder, fileName, SaveGuardRoots);
            if (fitted != fileName)
                replace = Replace::Never;
            fileName = fitted;
        }
        const std::string path = folder + "/" + fileName;
        const WriteResult written = WriteTemporaryCollection(file, path, replace, guard, RecoveredTimes(row.Times));
        switch (written.outcome) {
        case WriteOutcome::Written:
            showSavedPath(path, PlanText(file.plan));
            SaveDialog1->KeepFolder(QFile::decodeName(QByteArray::fromStdString(folder)));
            MessageBox(QString::fromLatin1(kRecoveredMessage), MB_OK);
            return;
        case WriteOutcome::OverExaminedDrive:
            MessageBox(QString::fromLatin1(kOverExaminedDriveMessage), MB_ICONERROR);
            continue;
        case WriteOutcome::OnExaminedDevice:
            MessageBox(QString::fromLatin1(kOnExaminedDeviceMessage), MB_ICONERROR);
            continue;
        case WriteOutcome::AlreadyExists: name = fileName; continue;
        case WriteOutcome::CannotOpen:
        case WriteOutcome::WriteFailed: MessageBox(QString::fromLatin1(kWritingFailedMessage), MB_ICONERROR); return;
        }
    }
}

void TForm1::cmdPropertiesClick()
{
    const std::optional<int> selected = lstDir->SelectedRow();
    if (!selected || frmProperties == nullptr)
        return;
    const EntryRow row = lstDir->Model()->Row(*selected);
    // A deleted file that can be recovered: its recovery is planned as
    // Undelete plans it (the check of its content, the fragment search), so
    // that the dialog can say what a recovery would write.
    QString recovery;
    if (row.Kind == kDeletedFile && CanRecover(row) && CurrentVolume) {
        WorkProgress progress;
        const WorkDialog dialog{"PlanProgress", QStringLiteral("Properties"), false, [](const WorkProgress&) {
                                    return QStringLiteral("Checking the content of the file's clusters");
                                }};
        try {
            const WaitCursor wait;
            RecoveryPlan plan;
            runOffGuiThread(dialog, progress, [&] {
                const ReadAheadScope operation(*CurrentVolume);
                DeletedClaims claims(*CurrentVolume);
                PlanOptions planning;
                planning.Claims = &claims;
                plan = PlanRecovery(*CurrentVolume, row.Data, planning);
            });
            recovery = RecoveryText(plan, ClusterTotal(plan.Runs) >=
                                              ClustersNeeded(row.Data.Size, CurrentVolume->BytesPerCluster()));
        } catch (const EDiskAccess& e) {
            recovery = QStringLiteral("The file's clusters could not be read: ") + QString::fromStdString(e.Describe());
        }
    }
    frmProperties->ShowRow(row, locationText(), recovery);
}

void TForm1::cmdUndeleteClick() { lstDirDblClick(); }

void TForm1::cmdViewsClick()
{
    const QList<QAction*> styles = viewStyles->actions();
    for (qsizetype i = 0; i < styles.size(); ++i) {
        if (styles[i]->isChecked()) {
            styles[(i + 1) % styles.size()]->trigger();
            return;
        }
    }
}

void TForm1::cmdHelpClick() { HelpIndex1Click(); }

// The menu has switched the check mark already; the drive is read anew at
// its root under the new filter.
void TForm1::mnuDeletedOnlyClick() { cmdRefreshClick(); }

void TForm1::mnuCodePageClick(unsigned number)
{
    const Expected<CodePage, std::string> page = CodePageNumbered(number);
    for (QAction* item : codePages->actions())
        item->setChecked(item->data().toUInt() == (page ? number : codePage_.Number));
    if (!page) {
        MessageBox(QString::fromStdString(page.error()), MB_ICONERROR);
        return;
    }
    codePage_ = *page;
    KeptSettings().setValue(kCodePageKey, number);
    // The names are read anew, as a change of the Deleted Only filter reads them.
    cmdRefreshClick();
}

void TForm1::LargeIcons1Click()
{
    LargeIcons1->setChecked(true);
    lstDir->SetViewStyle(ViewStyle::Icon);
}

void TForm1::SmallIcons1Click()
{
    SmallIcons1->setChecked(true);
    lstDir->SetViewStyle(ViewStyle::SmallIcon);
}

void TForm1::List1Click()
{
    List1->setChecked(true);
    lstDir->SetViewStyle(ViewStyle::List);
}

void TForm1::Details1Click()
{
    Details1->setChecked(true);
    lstDir->SetViewStyle(ViewStyle::Report);
}

void TForm1::mnuUndeleteClick() { cmdUndeleteClick(); }

void TForm1::mnuPropertiesClick() { cmdPropertiesClick(); }

// The user guide, in a window of its own beside this one, made the first
// time it is asked for.
void TForm1::HelpIndex1Click()
{
    if (frmHelp == nullptr)
        frmHelp = new TfrmHelp(this);
    frmHelp->ShowGuide();
}

void TForm1::About1Click()
{
    if (frmAbout != nullptr)
        frmAbout->exec();
}

void TForm1::mnuContextPopup()
{
    for (QAction* item : mnuContext->actions())
        item->setVisible(false);
    if (cmdProperties->isEnabled())
        mnuProperties->setVisible(true);
    if (cmdUndelete->isEnabled()) {
        N1->setVisible(true);
        mnuUndelete->setVisible(true);
    }
    const std::optional<int> selected = lstDir->SelectedRow();
    if (selected && lstDir->Model()->Row(*selected).Kind == kDeletedDirectory) {
        N1->setVisible(true);
        mnuOpenDeleted->setVisible(true);
    }
    // Beside the commands of a deleted row: all of the folder's at once.
    mnuRecoverAll->setVisible(N1->isVisible() && cmdRecoverAll->isEnabled());
}

void TForm1::showContextMenu(const QPoint& globalPos)
{
    mnuContextPopup();
    const QList<QAction*> items = mnuContext->actions();
    // A menu without items is not opened at all.
    if (std::any_of(items.begin(), items.end(), [](const QAction* item) { return item->isVisible(); }))
        mnuContext->popup(globalPos);
}

void TForm1::lstDirChange(ItemChange change)
{
    const EntryModel* model = lstDir->Model();
    cmdUp->setEnabled(isParentRow(0));
    if (change != ItemChange::State)
        return;
    const std::optional<int> selected = lstDir->SelectedRow();
    cmdProperties->setEnabled(selected.has_value());
    cmdUndelete->setEnabled(selected && model->Row(*selected).Kind == kDeletedFile);
    updatePreview();
}

void TForm1::lstDirKeyDown(int key, Qt::KeyboardModifiers shift)
{
    switch (key) {
    case Qt::Key_Backspace:
        if (cmdUp->isEnabled())
            cmdUpClick();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shift.testFlag(Qt::AltModifier))
            cmdPropertiesClick();
        else
            lstDirDblClick();
        break;
    case Qt::Key_O:
        if (shift.testFlag(Qt::ControlModifier) && shift.testFlag(Qt::ShiftModifier))
            mnuOpenDeletedClick();
        break;
    default: break;
    }
}

} // namespace kestrine
