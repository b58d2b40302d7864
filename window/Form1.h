// Form1: the main window. The user picks a drive in the chooser and sees one
// directory of it as a list, deleted entries included.
//
// How the window's names read:
// - Forms are `Form1` (this class, TForm1), `frmAbout` and `frmProperties`.
// - Controls carry a prefix for their kind: `cmd` tool buttons, `mnu` menus
//   and menu items, `lst` the list, `lbl` labels, `img` image lists. A few
//   keep plain names: `DriveCombo` (the chooser), `StatusBar1`,
//   `SaveDialog1`, `Panel1` (the list's pane), and the menu items named
//   after their captions (`LargeIcons1`, `Details1`, `HelpIndex1`, ...).
//   Every control's objectName is its name, so tests find it by name.
// - Handlers are the control's name and the event: `cmdUpClick`,
//   `lstDirDblClick`, `lstDirKeyDown`, `DriveComboChange`. Menu items
//   forward to the tool buttons' handlers (`mnuUndeleteClick` runs
//   `cmdUndeleteClick`), the tool buttons to one operation each:
//     opening a drive        DriveComboChange, cmdRefreshClick, mnuDeletedOnlyClick
//     opening an image       cmdOpenImageClick (OpenImage1, Ctrl+O), dropEvent
//     walking directories    lstDirDblClick on a directory, cmdUpClick, Backspace
//     recovering a file      lstDirDblClick on a deleted file, cmdUndeleteClick
//     recovering a folder    cmdRecoverAllClick (RecoverAll1, Ctrl+Shift+S)
//     imaging the drive      cmdSaveImageClick (SaveImage1, Ctrl+Shift+I)
//     deleted folders        mnuOpenDeletedClick, Ctrl+Shift+O
//     the properties         cmdPropertiesClick, Alt+Enter
//     the view styles        cmdViewsClick, LargeIcons1Click ... Details1Click
//     the preview pane       Preview1 (F3), pnlPreview in dockPreview
//     help and about         cmdHelpClick, HelpIndex1Click (F1: frmHelp, the user
//                            guide), About1Click
//   The keys of the whole window are actions of their own (buildKeys):
//   F5 Refresh, Alt+Up Up, Ctrl+Q quit, Alt+V and Alt+H the drop-down menus,
//   Ctrl+F the find field txtFind (which filters the list by name),
//   Ctrl+Shift+S Recover All, Ctrl+Shift+I Save Image.
// - Work that may read the drive for long (a listing, a file's collection,
//   Recover All) runs on a worker thread (RunOffGuiThread), the window
//   taking no input meanwhile.
// - Our own helper classes are named for what they add: DirectoryList,
//   DriveChooser, OpenImageDialog, RecoverySaveDialog, TabStopLabel.
#pragma once

#include "platform/dos/DiskService.h"
#include "platform/dos/DriveTable.h"
#include "platform/drives/SystemRoots.h"
#include "platform/output/SaveGuard.h"
#include "volume/CodePage.h"
#include "volume/DirectoryTrail.h"
#include "volume/EntryRow.h"
#include "volume/FAT.h"

#include <QMainWindow>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QDockWidget;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;

namespace kestrine {

class DirectoryList;
class DriveChooser;
class TfrmAbout;
class TfrmHelp;
class TfrmProperties;
class OpenImageDialog;
class PreviewPane;
struct WorkDialog;
struct WorkProgress;
class RecoverySaveDialog;
enum class ItemChange;

class TForm1 final : public QMainWindow {
    Q_OBJECT

    // Where the user stands on CurrentVolume and how they walked there: the
    // path, and each directory as it was entered (a deleted folder as
    // deleted, an exFAT one with its run and length), so that going up
    // lists the parent as it was entered. Made before CurrentPath, which
    // reads it.
    DirectoryTrail trail_;

public:
    // `openService` reaches the drives; the default serves the installed
    // drive table. The chooser is filled from that table and filtered.
    explicit TForm1(DiskServiceOpener openService = DefaultDiskServiceOpener(), QWidget* parent = nullptr);
    ~TForm1() override;

    // The volume of the drive opened last; none before the first opening.
    // Only DriveComboChange replaces it, and the old one goes first.
    std::unique_ptr<FAT> CurrentVolume;
    // The directory shown: "\" at the root, then each directory's caption
    // and "\" ("\WINDOWS\SYSTEM\"), as raw bytes like the captions.
    // DriveComboChange and the moves between directories change it, through
    // the trail.
    const std::string& CurrentPath = trail_.Path();

    // Opens the chooser's current drive anew and lists its root. Any
    // failure is reported in one message box while the window is visible;
    // while it is not (the start drive), the box waits until the window is
    // first shown. Either way the status bar says at once that the drive
    // could not be read, and why, and nothing of the drive before it stays
    // on show.
    void DriveComboChange();

    // Replaces the rows by the directory that begins at `cluster` (0: the
    // root) on CurrentVolume, listed by the core's ListDirectory: sorted,
    // directories first, filtered by Deleted Only. The listing reads the
    // disk anew. False, changing nothing, without a volume. A failed read
    // raises EDiskAccess after the list is shown again with the rows read
    // so far, unsorted. Up, Properties and Undelete follow the new rows.
    bool ShowDirectory(std::uint32_t cluster);
    // The same for a live or a deleted directory; a deleted one that can no
    // longer be read lists no rows.
    bool ShowDirectory(const DirectoryAt& directory);

    // Panel 1 of the status bar: the drive letter, ":" and CurrentPath.
    void WritePathPanel();

    // The dialogs that the window shows, made after it (they live as long).
    void UseDialogs(TfrmAbout* about, TfrmProperties* properties);

    // Where the save guard, the name rules and the opening of images look
    // at the machine (sysfs, /dev, the mount table, the processes); tests
    // hand in text of their own.
    SystemRoots SaveGuardRoots;

    // Adds the drives of disk images or devices to the drive table and the
    // chooser, as the command line's paths become drives, and opens the
    // first path's first drive as picking it in the chooser would. A path
    // already in the table adds nothing: its drive is picked. A path that
    // gives no drive (it does not exist, no letter is left) is reported in
    // a message; a drive that cannot be read is reported as it is opened.
    void OpenImages(const QStringList& paths);

    // The handlers. Each acts on the selected row of lstDir, if any.
    // The default action: a live directory is entered, a recoverable
    // deleted file recovered, anything else refused.
    void lstDirDblClick();
    void cmdUpClick();
    void cmdRefreshClick();
    void cmdPropertiesClick();
    void cmdUndeleteClick();
    // Recovers every recoverable deleted file of the directory shown (and
    // of those below it, as the user chooses) into a folder the user
    // chooses, then says what came of it.
    void cmdRecoverAllClick();
    // Copies the chosen drive's bytes into an image file the user chooses,
    // with a map of what was read beside it, on a worker thread with its
    // progress; the same file chosen again resumes from its map
    // (Form1SaveImage.cpp).
    void cmdSaveImageClick();
    // The next view style: large icons, small icons, list, report, ...
    void cmdViewsClick();
    void cmdHelpClick();
    // Asks for a disk image in OpenDialog1 and opens it (OpenImages).
    void cmdOpenImageClick();
    void mnuDeletedOnlyClick();
    // Reads the 8.3 names in code page `number` from now on, in this
    // window and the next ones (a setting that is kept), and opens the
    // drive anew. A code page not to be had changes nothing.
    void mnuCodePageClick(unsigned number);
    void LargeIcons1Click();
    void SmallIcons1Click();
    void List1Click();
    void Details1Click();
    void mnuUndeleteClick();
    // Enters the selected deleted folder, when its first cluster is free
    // and still holds its entries; says why not otherwise. Any other row:
    // nothing happens.
    void mnuOpenDeletedClick();
    void mnuPropertiesClick();
    void HelpIndex1Click();
    void About1Click();
    // Shows only the context menu's items that apply to the selected row.
    void mnuContextPopup();
    // Up is offered while row 0 is a parent row; Properties while a row is
    // selected, Undelete while that row is a deleted file.
    void lstDirChange(ItemChange change);
    // Backspace goes up, Enter runs the default action, Alt+Enter shows the
    // properties, Ctrl+Shift+O opens a deleted folder. The list still handles the
    // key afterwards. With no row selected, Enter and Alt+Enter do nothing
    // (the list selects its focused row when Tab brings the focus to it).
    void lstDirKeyDown(int key, Qt::KeyboardModifiers shift);

protected:
    // A failure of the start drive, which was opened while the window was
    // hidden, is reported once the window is on screen.
    void showEvent(QShowEvent* event) override;
    // A local file dropped onto the window is opened as an image.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The looks of the window are kept as it closes (Form1Looks.cpp).
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    // The status bar of a drive that could not be opened or listed: "could
    // not be read" for the count, and the drive with the system's reason.
    void showDriveFailure(const QString& reason);
    // The drive's failure in words: the mount's reason, the device's account
    // of the read that failed, or what the failure says of itself.
    QString driveFailureReason(std::exception_ptr error) const;
    void reportNotReady();
    // Panel 1 says where a recovered file was saved, and what a check of its
    // content found, until the timer SavedPathShown gives it back to the
    // path or anything else is written there.
    void showSavedPath(const std::string& path, const std::string& verdict = {});
    void RecoverDeletedFile();
    // The guard every save passes: see RecoverDeletedFile.
    SaveGuard saveGuard() const;
    // Whether row `index` stands for the parent directory: the ".." row on
    // FAT, the row the trail puts first on exFAT.
    bool isParentRow(int index) const;
    // The drive letter, ":" and CurrentPath, as in "C:\DOCS\".
    QString locationText() const;
    // Into the directory a live row names, or up when it is the parent row:
    // the trail moves, panel 1 follows, and the directory is listed.
    void enterDirectory(const EntryRow& row, bool parent);
    void showContextMenu(const QPoint& globalPos);
    void connectHandlers();

    void buildToolBars();
    void buildMenus();
    void buildStatusBar();
    void buildKeys();
    // The window's place and size, the view style and the preview pane as
    // the last window left them, and keeping them (Form1Looks.cpp).
    void restoreLooks();
    void keepLooks() const;
    // The preview pane and its menu item (Form1Preview.cpp).
    void buildPreview();
    // Shows the selected row in the preview pane while the pane is shown.
    void updatePreview();
    // RunOffGuiThread, with the preview's reads of the volume held meanwhile.
    void runOffGuiThread(const WorkDialog& dialog, WorkProgress& progress, const std::function<void()>& work);
    // Panel 0 of the status bar: how many rows are shown, and how many of
    // them are deleted and recoverable.
    void writeCount();
    // Opens a tool button's drop-down menu below it, as its arrow would.
    void dropDown(QToolButton* button, QMenu* menu);
    QToolButton* addToolButton(const char* name, const char* caption, int image, int width);

    DiskServiceOpener openService_;
    // The drive CurrentVolume was opened from: its backing is what a
    // recovered file must never be written over or onto.
    std::optional<Drive> examinedDrive_;
    // The code page of the 8.3 names, kept in the settings.
    CodePage codePage_ = CodePage437();
    // A drive failed while the window was hidden, and the user has not yet
    // been told.
    bool unreportedFailure_ = false;
    // The directory listed last.
    DirectoryAt shownDirectory_;

    QToolBar* ToolBar1 = nullptr;
    QToolButton* cmdUp = nullptr;
    QToolButton* cmdRefresh = nullptr;
    QToolButton* cmdProperties = nullptr;
    QToolButton* cmdUndelete = nullptr;
    QToolButton* cmdRecoverAll = nullptr;
    QAction* RecoverAll1 = nullptr;
    QToolButton* cmdViews = nullptr;
    QToolButton* cmdHelp = nullptr;
    QAction* OpenImage1 = nullptr;
    QAction* SaveImage1 = nullptr;
    QToolButton* cmdSaveImage = nullptr;
    QAction* Refresh1 = nullptr;
    QAction* Up1 = nullptr;
    QAction* Quit1 = nullptr;
    QAction* ViewsMenu1 = nullptr;
    QAction* HelpMenu1 = nullptr;
    QAction* Find1 = nullptr;
    QLineEdit* txtFind = nullptr;
    QToolButton* cmdOpenImage = nullptr;
    DriveChooser* DriveCombo = nullptr;
    DirectoryList* lstDir = nullptr;
    QLabel* statusPanel0 = nullptr;
    QLabel* statusPanel1 = nullptr;
    QTimer* savedPathShown_ = nullptr;

    QMenu* mnuView = nullptr;
    QAction* mnuDeletedOnly = nullptr;
    QAction* mnuLostFolders = nullptr; // the root lists $LOST; the drive opens anew when it changes
    QActionGroup* viewStyles = nullptr;
    QAction* LargeIcons1 = nullptr;
    QAction* SmallIcons1 = nullptr;
    QAction* List1 = nullptr;
    QAction* Details1 = nullptr;
    QMenu* mnuCodePage = nullptr;
    QActionGroup* codePages = nullptr;
    QMenu* mnuContext = nullptr;
    QAction* mnuOpen = nullptr;
    QAction* mnuOpenDeleted = nullptr;
    QAction* mnuUndelete = nullptr;
    QAction* mnuRecoverAll = nullptr;
    QAction* N1 = nullptr;
    QAction* mnuProperties = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* HelpIndex1 = nullptr;
    QAction* About1 = nullptr;
    RecoverySaveDialog* SaveDialog1 = nullptr;
    OpenImageDialog* OpenDialog1 = nullptr;

    TfrmAbout* frmAbout = nullptr;
    TfrmProperties* frmProperties = nullptr;
    TfrmHelp* frmHelp = nullptr;

    QDockWidget* dockPreview = nullptr;
    PreviewPane* pnlPreview = nullptr;
    QAction* Preview1 = nullptr;
};

} // namespace kestrine
