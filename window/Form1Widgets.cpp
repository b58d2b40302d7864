// The main window's controls: the two tool bars, the menus and the status
// bar, with the names, captions, images and sizes the program gives them.
#include "window/Form1.h"

#include "window/DirectoryList.h"
#include "window/DriveChooser.h"
#include "window/Guarded.h"
#include "window/Images.h"

#include <QAction>
#include <QActionGroup>
#include <QFrame>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace kestrine {

namespace {

// A gap of a given width between tool buttons, with an etched line.
QWidget* separator(int width, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedWidth(width);
    return line;
}

QAction* menuItem(QMenu* menu, const char* name, const char* caption)
{
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

void menuSeparator(QMenu* menu, const char* name) { menu->addSeparator()->setObjectName(QString::fromLatin1(name)); }

} // namespace

void TForm1::buildMenus()
{
    mnuView = new QMenu(this);
    mnuView->setObjectName(QStringLiteral("mnuView"));
    mnuDeletedOnly = menuItem(mnuView, "mnuDeletedOnly", "Deleted &Only");
    mnuDeletedOnly->setCheckable(true);
    // $LOST at the root (volume/LostFolders.h): off until asked, since
    // opening it reads the whole data area.
    mnuLostFolders = menuItem(mnuView, "mnuLostFolders", "&Lost Folders and Files");
    mnuLostFolders->setCheckable(true);
    menuSeparator(mnuView, "N2");
    viewStyles = new QActionGroup(this);
    viewStyles->setExclusive(true);
    const struct {
        QAction** item;
        const char* name;
        const char* caption;
    } styles[] = {{&LargeIcons1, "LargeIcons1", "Lar&ge Icons"},
                  {&SmallIcons1, "SmallIcons1", "S&mall Icons"},
                  {&List1, "List1", "&List"},
                  {&Details1, "Details1", "&Details"}};
    for (const auto& style : styles) {
        *style.item = menuItem(mnuView, style.name, style.caption);
        (*style.item)->setCheckable(true);
        viewStyles->addAction(*style.item);
    }
    Details1->setChecked(true);

    // The code pages 8.3 names may be written in: the DOS ones of the
    // regions, and the Windows one that some cameras and phones use.
    menuSeparator(mnuView, "N4");
    mnuCodePage = mnuView->addMenu(QStringLiteral("Short Name &Code Page"));
    mnuCodePage->setObjectName(QStringLiteral("mnuCodePage"));
    codePages = new QActionGroup(this);
    codePages->setExclusive(true);
    const struct {
        unsigned number;
        const char* region;
    } pages[] = {{437, "United States"}, {850, "Western Europe"},  {852, "Central Europe"},  {737, "Greek"},
                 {857, "Turkish"},       {860, "Portuguese"},      {863, "Canadian French"}, {865, "Nordic"},
                 {866, "Cyrillic"},      {1252, "Windows Western"}};
    for (const auto& page : pages) {
        QAction* item = mnuCodePage->addAction(QString::number(page.number) + QStringLiteral(" (") +
                                               QString::fromLatin1(page.region) + QLatin1Char(')'));
        item->setObjectName(QStringLiteral("mnuCodePage") + QString::number(page.number));
        item->setData(page.number);
        item->setCheckable(true);
        item->setChecked(page.number == codePage_.Number);
        codePages->addAction(item);
    }

    mnuContext = new QMenu(this);
    mnuContext->setObjectName(QStringLiteral("mnuContext"));
    mnuOpen = menuItem(mnuContext, "mnuOpen", "&Open");
    mnuOpen->setVisible(false); // kept for its place in the menu; never shown
    mnuOpenDeleted = menuItem(mnuContext, "mnuOpenDeleted", "Open &Deleted Folder");
    // The key is shown beside the item; the list's key handler acts on it.
    // Bound to the open menu alone, the shortcut never fires a second time.
    mnuOpenDeleted->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    mnuOpenDeleted->setShortcutContext(Qt::WidgetShortcut);
    mnuUndelete = menuItem(mnuContext, "mnuUndelete", "&Undelete");
    mnuContext->setDefaultAction(mnuUndelete); // drawn in bold
    mnuRecoverAll = menuItem(mnuContext, "mnuRecoverAll", "Recover &All");
    mnuRecoverAll->setText(QStringLiteral("Recover &All\u2026")); // the dialogs that follow ask first
    N1 = mnuContext->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    mnuProperties = menuItem(mnuContext, "mnuProperties", "&Properties");

    mnuHelp = new QMenu(this);
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    HelpIndex1 = menuItem(mnuHelp, "HelpIndex1", "&Help Index");
    menuSeparator(mnuHelp, "N3");
    About1 = menuItem(mnuHelp, "About1", "&About");
}

QToolButton* TForm1::addToolButton(const char* name, const char* caption, int image, int width)
{
    auto* button = new QToolButton(ToolBar1);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QString::fromLatin1(caption));
    button->setIcon(Images().ToolIcon(static_cast<ToolImage>(image)));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true); // flat until the mouse is over it
    // The width is a least width: a caption that needs more room in the
    // desktop's font gets it rather than being cut short.
    button->setMinimumWidth(width);
    button->setMinimumHeight(40);
    ToolBar1->addWidget(button);
    return button;
}

void TForm1::buildToolBars()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setAllowedAreas(Qt::TopToolBarArea);
    ToolBar1->setOrientation(Qt::Horizontal);
    ToolBar1->setIconSize(QSize(20, 20));
    ToolBar1->setMinimumHeight(43);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    cmdUp = addToolButton("cmdUp", "Up", kImgUp, 54);
    cmdUp->setEnabled(false);
    cmdRefresh = addToolButton("cmdRefresh", "Refresh", kImgRefresh, 54);
    cmdProperties = addToolButton("cmdProperties", "Properties", kImgProperties, 54);
    cmdProperties->setEnabled(false);
    ToolBar1->addWidget(separator(8, ToolBar1));
    cmdUndelete = addToolButton("cmdUndelete", "Undelete", kImgUndelete, 54);
    cmdUndelete->setEnabled(false);
    cmdRecoverAll = addToolButton("cmdRecoverAll", "Recover All", kImgUndelete, 67);
    cmdRecoverAll->setEnabled(false);
    ToolBar1->addWidget(separator(3, ToolBar1));
    // The drop-down buttons: the arrow opens the menu, a click runs the button.
    cmdViews = addToolButton("cmdViews", "Views", kImgViews, 67);
    cmdViews->setPopupMode(QToolButton::MenuButtonPopup);
    cmdViews->setMenu(mnuView);
    ToolBar1->addWidget(separator(8, ToolBar1));
    cmdHelp = addToolButton("cmdHelp", "Help", kImgHelp, 67);
    cmdHelp->setPopupMode(QToolButton::MenuButtonPopup);
    cmdHelp->setMenu(mnuHelp);

    // The second band, on a row of its own: the drive chooser.
    addToolBarBreak(Qt::TopToolBarArea);
    auto* driveBand = new QToolBar(this);
    driveBand->setObjectName(QStringLiteral("DriveBand"));
    driveBand->setMovable(false);
    driveBand->setFloatable(false);
    driveBand->addWidget(new QLabel(QStringLiteral("Drive "), driveBand));
    DriveCombo = new DriveChooser(driveBand);
    driveBand->addWidget(DriveCombo);
    // Beside the chooser: a disk image opened as a drive of its own.
    OpenImage1 = new QAction(QStringLiteral("Open Image\u2026"), this);
    OpenImage1->setObjectName(QStringLiteral("OpenImage1"));
    OpenImage1->setIcon(
        QIcon::fromTheme(QStringLiteral("document-open"), style()->standardIcon(QStyle::SP_DialogOpenButton)));
    OpenImage1->setShortcut(QKeySequence::Open);
    OpenImage1->setToolTip(QStringLiteral("Open a disk image as a drive (%1)")
                               .arg(OpenImage1->shortcut().toString(QKeySequence::NativeText)));
    addAction(OpenImage1); // the shortcut works wherever the focus is in the window
    driveBand->addAction(OpenImage1);
    cmdOpenImage = qobject_cast<QToolButton*>(driveBand->widgetForAction(OpenImage1));
    cmdOpenImage->setObjectName(QStringLiteral("cmdOpenImage"));
    // And the chosen drive's bytes saved as an image, a failing card's
    // before anything else is tried on it.
    SaveImage1 = new QAction(QStringLiteral("Save Image\u2026"), this);
    SaveImage1->setObjectName(QStringLiteral("SaveImage1"));
    SaveImage1->setIcon(
        QIcon::fromTheme(QStringLiteral("document-save-as"), style()->standardIcon(QStyle::SP_DialogSaveButton)));
    SaveImage1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    SaveImage1->setToolTip(QStringLiteral("Save an image of the drive, with a map of what was read (%1)")
                               .arg(SaveImage1->shortcut().toString(QKeySequence::NativeText)));
    addAction(SaveImage1);
    driveBand->addAction(SaveImage1);
    cmdSaveImage = qobject_cast<QToolButton*>(driveBand->widgetForAction(SaveImage1));
    cmdSaveImage->setObjectName(QStringLiteral("cmdSaveImage"));
    // And the find field: the list shows only the rows whose name holds
    // what is typed.
    driveBand->addSeparator();
    txtFind = new QLineEdit(driveBand);
    txtFind->setObjectName(QStringLiteral("txtFind"));
    txtFind->setClearButtonEnabled(true);
    txtFind->setMaximumWidth(txtFind->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 28);
    driveBand->addWidget(txtFind);
    addToolBar(Qt::TopToolBarArea, driveBand);
}

namespace {

// A command of the whole window, reached by its key wherever the focus is
// in the window.
QAction* windowKey(QWidget* window, const char* name, const char* caption, const QKeySequence& key)
{
    auto* action = new QAction(QString::fromLatin1(caption), window);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    window->addAction(action);
    return action;
}

// The button's tool tip names its key.
void tellKey(QToolButton* button, const QAction* action)
{
    button->setToolTip(button->text() + QStringLiteral(" (") + action->shortcut().toString(QKeySequence::NativeText) +
                       QLatin1Char(')'));
}

} // namespace

// Every command can be reached from the keyboard: the list's own keys
// (Enter, Alt+Enter, Backspace, Ctrl+Shift+O, the Menu key and Shift+F10)
// and these, which work wherever the focus is in the window.
void TForm1::buildKeys()
{
    Refresh1 = windowKey(this, "Refresh1", "Refresh", QKeySequence(Qt::Key_F5));
    Up1 = windowKey(this, "Up1", "Up", QKeySequence(Qt::ALT | Qt::Key_Up));
    Quit1 = windowKey(this, "Quit1", "Quit", QKeySequence(Qt::CTRL | Qt::Key_Q));
    ViewsMenu1 = windowKey(this, "ViewsMenu1", "Views Menu", QKeySequence(Qt::ALT | Qt::Key_V));
    HelpMenu1 = windowKey(this, "HelpMenu1", "Help Menu", QKeySequence(Qt::ALT | Qt::Key_H));
    Find1 = windowKey(this, "Find1", "Find", QKeySequence(Qt::CTRL | Qt::Key_F));
    RecoverAll1 = windowKey(this, "RecoverAll1", "Recover All", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    mnuRecoverAll->setShortcut(RecoverAll1->shortcut()); // shown beside the item
    mnuRecoverAll->setShortcutContext(Qt::WidgetShortcut);
    txtFind->setPlaceholderText(
        QStringLiteral("Find name (%1)").arg(Find1->shortcut().toString(QKeySequence::NativeText)));
    HelpIndex1->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(HelpIndex1); // its key works while the menu is closed
    tellKey(cmdRefresh, Refresh1);
    tellKey(cmdUp, Up1);
    tellKey(cmdViews, ViewsMenu1);
    tellKey(cmdHelp, HelpIndex1);
    tellKey(cmdRecoverAll, RecoverAll1);
}

void TForm1::dropDown(QToolButton* button, QMenu* menu)
{
    // Not QToolButton::showMenu, which waits until the menu closes.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void TForm1::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(true);
    statusPanel0 = new QLabel(QStringLiteral("0 files"), bar);
    statusPanel0->setObjectName(QStringLiteral("StatusBar1Panel0"));
    // 70 pixels, or what the longest count needs in the desktop's font.
    statusPanel0->setMinimumWidth(
        qMax(70, statusPanel0->fontMetrics().horizontalAdvance(QStringLiteral("65535 object(s)")) + 8));
    statusPanel1 = new QLabel(bar);
    statusPanel1->setObjectName(QStringLiteral("StatusBar1Panel1"));
    for (QLabel* panel : {statusPanel0, statusPanel1})
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addPermanentWidget(statusPanel0);
    bar->addPermanentWidget(statusPanel1, 1);
}

// Every handler runs guarded: what escapes it is reported and the window
// goes on. Menu items forward to the tool buttons' handlers.
void TForm1::connectHandlers()
{
    connect(DriveCombo, &DriveChooser::Change, this, Guarded(this, &TForm1::DriveComboChange));

    connect(cmdUp, &QToolButton::clicked, this, Guarded(this, &TForm1::cmdUpClick));
    connect(cmdRefresh, &QToolButton::clicked, this, Guarded(this, &TForm1::cmdRefreshClick));
    connect(cmdProperties, &QToolButton::clicked, this, Guarded(this, &TForm1::cmdPropertiesClick));
    connect(cmdUndelete, &QToolButton::clicked, this, Guarded(this, &TForm1::cmdUndeleteClick));
    connect(cmdRecoverAll, &QToolButton::clicked, this, Guarded(this, &TForm1::cmdRecoverAllClick));
    connect(RecoverAll1, &QAction::triggered, this, Guarded(this, &TForm1::cmdRecoverAllClick));
    connect(mnuRecoverAll, &QAction::triggered, this, Guarded(this, &TForm1::cmdRecoverAllClick));
    connect(cmdViews, &QToolButton::clicked, this, Guarded(this, &TForm1::cmdViewsClick));
    connect(cmdHelp, &QToolButton::clicked, this, Guarded(this, &TForm1::cmdHelpClick));
    connect(OpenImage1, &QAction::triggered, this, Guarded(this, &TForm1::cmdOpenImageClick));
    connect(SaveImage1, &QAction::triggered, this, Guarded(this, &TForm1::cmdSaveImageClick));
    connect(Refresh1, &QAction::triggered, this, Guarded(this, &TForm1::cmdRefreshClick));
    // Up's key follows the button, as Backspace does.
    connect(Up1, &QAction::triggered, this, Guarded([this] {
                if (cmdUp->isEnabled())
                    cmdUpClick();
            }));
    connect(Quit1, &QAction::triggered, this, &QWidget::close);
    connect(ViewsMenu1, &QAction::triggered, this, [this] { dropDown(cmdViews, mnuView); });
    connect(Find1, &QAction::triggered, this, [this] {
        txtFind->setFocus(Qt::ShortcutFocusReason);
        txtFind->selectAll();
    });
    connect(txtFind, &QLineEdit::textChanged, lstDir, &DirectoryList::SetFilter);
    connect(txtFind, &QLineEdit::returnPressed, lstDir, [this] { lstDir->setFocus(Qt::TabFocusReason); });
    connect(lstDir, &DirectoryList::ShownChanged, this, &TForm1::writeCount);
    connect(HelpMenu1, &QAction::triggered, this, [this] { dropDown(cmdHelp, mnuHelp); });

    connect(mnuDeletedOnly, &QAction::triggered, this, Guarded(this, &TForm1::mnuDeletedOnlyClick));
    connect(mnuLostFolders, &QAction::triggered, this, Guarded(this, &TForm1::cmdRefreshClick));
    for (QAction* item : codePages->actions())
        connect(item, &QAction::triggered, this, Guarded([this, item] { mnuCodePageClick(item->data().toUInt()); }));
    connect(LargeIcons1, &QAction::triggered, this, Guarded(this, &TForm1::LargeIcons1Click));
    connect(SmallIcons1, &QAction::triggered, this, Guarded(this, &TForm1::SmallIcons1Click));
    connect(List1, &QAction::triggered, this, Guarded(this, &TForm1::List1Click));
    connect(Details1, &QAction::triggered, this, Guarded(this, &TForm1::Details1Click));
    connect(mnuUndelete, &QAction::triggered, this, Guarded(this, &TForm1::mnuUndeleteClick));
    connect(mnuOpenDeleted, &QAction::triggered, this, Guarded(this, &TForm1::mnuOpenDeletedClick));
    connect(mnuProperties, &QAction::triggered, this, Guarded(this, &TForm1::mnuPropertiesClick));
    connect(HelpIndex1, &QAction::triggered, this, Guarded(this, &TForm1::HelpIndex1Click));
    connect(About1, &QAction::triggered, this, Guarded(this, &TForm1::About1Click));

    connect(lstDir, &DirectoryList::DblClick, this, Guarded(this, &TForm1::lstDirDblClick));
    connect(lstDir, &DirectoryList::KeyDown, this, Guarded(this, &TForm1::lstDirKeyDown));
    connect(lstDir, &DirectoryList::Change, this, Guarded(this, &TForm1::lstDirChange));
    connect(lstDir, &DirectoryList::ContextPopup, this, Guarded(this, &TForm1::showContextMenu));
}

} // namespace kestrine
