// The commands as the user reaches them: the view styles cycled by the
// Views button, the context menu's items for the row under it, the keys of
// the list, the enabling of Properties and Undelete as the selection
// changes, "Deleted Only", Help and About.
#include "tests/window/WindowTestSupport.h"
#include "window/About.h"
#include "window/DirectoryList.h"
#include "window/Form1.h"
#include "window/MessageBox.h"
#include "window/Program.h"
#include "window/Properties.h"
#include "window/UserGuide.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

using namespace kestrine;
using namespace kestrine::test;

namespace {

constexpr const char* kTime = "2024-03-06 08:00";

// The root: a live file, a live folder DIR (holding SUB and a file), a
// deleted file that can be recovered, a Lost one and a deleted folder.
void fillFloppy(FatImage& image)
{
    PutFile(image, "/README.TXT", "read me", kTime);
    PutFolder(image, "/DIR", {{"FILE.TXT", "in dir"}}, kTime);
    PutFolder(image, "/DIR/SUB", {{"DEEP.TXT", "deep"}}, kTime);
    PutFile(image, "/GONE.TXT", "gone", kTime);
    PutFolder(image, "/OLDDIR", {{"LIST.TXT", "list"}}, kTime);
    PutLostDraft(image, kTime);
    image.Delete("/GONE.TXT");
    image.DeleteTree("/OLDDIR");
}

struct Window : StartedWindow {
    using StartedWindow::StartedWindow;
    QToolButton* button(const char* name) const { return Control<QToolButton>(form, name); }
    QAction* item(const char* name) const { return Control<QAction>(form, name); }
    QString panel() const { return Control<QLabel>(form, "StatusBar1Panel1")->text(); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const
    {
        QTest::keyClick(list->ActiveView(), key, modifiers);
    }
    // Which of Up, Properties and Undelete are enabled, as "UPD" letters.
    QString enabled() const
    {
        QString letters;
        for (const auto& [name, letter] : {std::pair{"cmdUp", 'U'}, {"cmdProperties", 'P'}, {"cmdUndelete", 'D'}})
            if (button(name)->isEnabled())
                letters += QLatin1Char(letter);
        return letters;
    }
};

} // namespace

class CommandsTest : public QObject, private FloppyFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { messages_->Clear(); }
    void theViewsButtonCyclesTheStyles();
    void theContextMenuShowsWhatTheRowAllows_data();
    void theContextMenuShowsWhatTheRowAllows();
    void theKeysActOnceOnTheSelectedRow();
    void theKeysReachEveryCommand_data();
    void theKeysReachEveryCommand();
    void propertiesAndUndeleteFollowTheSelection();
    void deletedOnlyListsTheRootWithoutLiveFiles();
    void helpShowsTheGuideAndAboutShowsTheAboutBox();

private:
};

void CommandsTest::initTestCase() { StartFloppy(fillFloppy); }

void CommandsTest::theViewsButtonCyclesTheStyles()
{
    const Window w(*floppy_);
    ClickRow(*w.list, "KEEP.TXT");
    const QStringList rows = RowLines(*w.list->Model());
    QSignalSpy listings(w.list->Model(), &QAbstractItemModel::modelReset);

    const struct {
        const char* checked;
        ViewStyle style;
    } cycle[] = {{"LargeIcons1", ViewStyle::Icon},
                 {"SmallIcons1", ViewStyle::SmallIcon},
                 {"List1", ViewStyle::List},
                 {"Details1", ViewStyle::Report},
                 {"LargeIcons1", ViewStyle::Icon}};
    for (const auto& step : cycle) {
        QTest::mouseClick(w.button("cmdViews"), Qt::LeftButton);
        for (const char* name : {"LargeIcons1", "SmallIcons1", "List1", "Details1"})
            QVERIFY2(w.item(name)->isChecked() == (qstrcmp(name, step.checked) == 0), name);
        QCOMPARE(w.list->Style(), step.style);
        QVERIFY(w.list->ActiveView()->isVisible());
    }
    // Only the style changed: the same rows, not listed anew, the same row selected.
    QCOMPARE(listings.count(), 0);
    QCOMPARE(RowLines(*w.list->Model()), rows);
    QCOMPARE(w.list->SelectedRow(), std::optional<int>(RowOf(*w.list->Model(), "KEEP.TXT")));
    QVERIFY(!w.item("mnuDeletedOnly")->isChecked());
}

void CommandsTest::theContextMenuShowsWhatTheRowAllows_data()
{
    QTest::addColumn<QString>("caption"); // empty: a click where there is no row
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("deleted file") << QStringLiteral("?ONE.TXT")
                                  << Texts({"mnuUndelete", "mnuRecoverAll", "N1", "mnuProperties"});
    QTest::newRow("Lost file") << QStringLiteral("?RAFT.TXT")
                               << Texts({"mnuUndelete", "mnuRecoverAll", "N1", "mnuProperties"});
    QTest::newRow("live file") << QStringLiteral("README.TXT") << Texts({"mnuProperties"});
    QTest::newRow("deleted folder") << QStringLiteral("?LDDIR")
                                    << Texts({"mnuOpenDeleted", "mnuRecoverAll", "N1", "mnuProperties"});
    QTest::newRow("nothing selected") << QString() << QStringList();
}

void CommandsTest::theContextMenuShowsWhatTheRowAllows()
{
    QFETCH(QString, caption);
    QFETCH(QStringList, shown);
    const Window w(*floppy_);
    QAbstractItemView* view = w.list->ActiveView();
    // A right click picks the row under it, then asks for the menu there.
    QPoint at(10, view->viewport()->height() - 5); // below the last row
    if (!caption.isEmpty())
        at = view->visualRect(w.list->Model()->index(RowOf(*w.list->Model(), caption.toStdString()), 0)).center();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &request);

    auto* menu = Control<QMenu>(w.form, "mnuContext");
    QStringList visible;
    for (const QAction* action : menu->actions())
        if (action->isVisible())
            visible << action->objectName();
    QCOMPARE(visible, shown);
    QCOMPARE(menu->isVisible(), !shown.isEmpty());          // a menu without items does not open
    QCOMPARE(menu->defaultAction(), w.item("mnuUndelete")); // drawn in bold
    QVERIFY(!w.item("mnuOpen")->isVisible());
    menu->hide();
}

void CommandsTest::theKeysActOnceOnTheSelectedRow()
{
    const Window w(*floppy_);
    DoubleClickRow(*w.list, "DIR");
    DoubleClickRow(*w.list, "SUB");
    QCOMPARE(w.form->CurrentPath, std::string("\\DIR\\SUB\\"));
    QSignalSpy listings(w.list->Model(), &QAbstractItemModel::modelReset);
    QSignalSpy activated(w.list->ActiveView(), &QAbstractItemView::activated);

    // The listing left row 0, the parent row, focused but not selected:
    // Enter and Alt+Enter do nothing, though the list still sees the key.
    QCOMPARE(w.list->ActiveView()->currentIndex().row(), 0);
    QCOMPARE(WhileModal([&] { w.key(Qt::Key_Return); }), 0);
    QCOMPARE(WhileModal([&] { w.key(Qt::Key_Return, Qt::AltModifier); }), 0);
    QCOMPARE(listings.count(), 0);
    QCOMPARE(activated.count(), 2);
    QCOMPARE(w.form->CurrentPath, std::string("\\DIR\\SUB\\"));

    // Alt+Enter, with any other modifier too, shows the properties once.
    ClickRow(*w.list, " ..");
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers(Qt::AltModifier | Qt::ShiftModifier),
          Qt::KeyboardModifiers(Qt::AltModifier | Qt::ControlModifier)}) {
        QString name;
        QCOMPARE(WhileModal([&] { w.key(Qt::Key_Return, modifiers); },
                            [&](QWidget*) {
                                name = w.forms.frmProperties->findChild<QLabel*>(QStringLiteral("lblName"))->text();
                            }),
                 1);
        QCOMPARE(name, QStringLiteral(" .."));
    }
    QCOMPARE(listings.count(), 0);

    // Backspace goes up one level, once; so does Enter on the parent row.
    w.key(Qt::Key_Backspace);
    QCOMPARE(w.form->CurrentPath, std::string("\\DIR\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\DIR\\"));
    QCOMPARE(listings.count(), 1);
    ClickRow(*w.list, " ..");
    w.key(Qt::Key_Return);
    QCOMPARE(w.form->CurrentPath, std::string("\\"));
    QCOMPARE(listings.count(), 2);

    // Enter on a live file (the keypad's): one refusal.
    ClickRow(*w.list, "README.TXT");
    w.key(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(messages_->Messages(), (std::vector<MessageRecorder::Message>{
                                        {QString::fromLatin1(kCannotUndeleteMessage), MB_ICONINFORMATION}}));
    // Other keys are the list's own: Down moves the selection.
    w.key(Qt::Key_Down);
    QCOMPARE(w.list->SelectedRow(), std::optional<int>(RowOf(*w.list->Model(), "README.TXT") + 1));
}

void CommandsTest::theKeysReachEveryCommand_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("path");     // CurrentPath afterwards
    QTest::addColumn<int>("listings");     // how many listings the key made
    QTest::addColumn<QString>("menu");     // the menu it opened, if any
    QTest::addColumn<bool>("windowStays"); // false: the key ended the program's window
    const Qt::KeyboardModifiers none, alt(Qt::AltModifier), shift(Qt::ShiftModifier), ctrl(Qt::ControlModifier);
    const QString dir = QStringLiteral("\\DIR\\"), root = QStringLiteral("\\");
    // Each starts in \DIR\ just entered: row 0, the parent row, focused, none selected.
    // Refresh empties the list as it opens the drive anew, then lists the root.
    QTest::newRow("F5 reads the drive anew at its root") << int(Qt::Key_F5) << none << root << 2 << QString() << true;
    QTest::newRow("Alt+Up goes up") << int(Qt::Key_Up) << alt << root << 1 << QString() << true;
    QTest::newRow("Backspace goes up") << int(Qt::Key_Backspace) << none << root << 1 << QString() << true;
    QTest::newRow("Enter with no row selected does nothing")
        << int(Qt::Key_Return) << none << dir << 0 << QString() << true;
    QTest::newRow("F1 is Help, beside the window") << int(Qt::Key_F1) << none << dir << 0 << QString() << true;
    QTest::newRow("Alt+V opens the Views menu")
        << int(Qt::Key_V) << alt << dir << 0 << QStringLiteral("mnuView") << true;
    QTest::newRow("Alt+H opens the Help menu")
        << int(Qt::Key_H) << alt << dir << 0 << QStringLiteral("mnuHelp") << true;
    QTest::newRow("the Menu key opens the context menu")
        << int(Qt::Key_Menu) << none << dir << 0 << QStringLiteral("mnuContext") << true;
    QTest::newRow("Shift+F10 opens the context menu")
        << int(Qt::Key_F10) << shift << dir << 0 << QStringLiteral("mnuContext") << true;
    QTest::newRow("Ctrl+Q closes the window") << int(Qt::Key_Q) << ctrl << dir << 0 << QString() << false;
}

void CommandsTest::theKeysReachEveryCommand()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, path);
    QFETCH(int, listings);
    QFETCH(QString, menu);
    QFETCH(bool, windowStays);
    const Window w(*floppy_);
    QVERIFY(QTest::qWaitForWindowActive(w.form)); // the window's keys need it active
    DoubleClickRow(*w.list, "DIR");
    QSignalSpy listed(w.list->Model(), &QAbstractItemModel::modelReset);

    QCOMPARE(WhileModal([&] { w.key(Qt::Key(key), modifiers); }), 0);
    QCOMPARE(QString::fromStdString(w.form->CurrentPath), path);
    QCOMPARE(listed.count(), listings);
    QCOMPARE(w.form->isVisible(), windowStays);
    QStringList open;
    for (QMenu* each : w.form->findChildren<QMenu*>())
        if (each->isVisible()) {
            open << each->objectName();
            each->hide();
        }
    QCOMPARE(open, menu.isEmpty() ? QStringList() : QStringList{menu});
    // The context menu opens for the focused row, now selected: the parent row.
    if (menu == QStringLiteral("mnuContext")) {
        QCOMPARE(w.list->SelectedRow(), std::optional<int>(0));
        QVERIFY(w.item("mnuProperties")->isVisible());
    }
}

void CommandsTest::propertiesAndUndeleteFollowTheSelection()
{
    const Window w(*floppy_);
    QCOMPARE(w.enabled(), QString()); // after a listing of the root

    ClickRow(*w.list, "?ONE.TXT");
    QCOMPARE(w.enabled(), QStringLiteral("PD"));
    ClickRow(*w.list, "README.TXT");
    QCOMPARE(w.enabled(), QStringLiteral("P"));
    ClickRow(*w.list, "?LDDIR");
    QCOMPARE(w.enabled(), QStringLiteral("P"));
    // A Lost file can be asked for: the recovery itself refuses it.
    ClickRow(*w.list, "?RAFT.TXT");
    QCOMPARE(w.enabled(), QStringLiteral("PD"));
    QTest::mouseClick(w.button("cmdUndelete"), Qt::LeftButton);
    QCOMPARE(messages_->Messages(), (std::vector<MessageRecorder::Message>{
                                        {QString::fromLatin1(kCannotUndeleteMessage), MB_ICONINFORMATION}}));

    // A listing with rows leaves none selected: both go off again; in a
    // folder, Up comes on, and the parent row offers Properties only.
    DoubleClickRow(*w.list, "DIR");
    QCOMPARE(w.enabled(), QStringLiteral("U"));
    ClickRow(*w.list, " ..");
    QCOMPARE(w.enabled(), QStringLiteral("UP"));
    QTest::mouseClick(w.button("cmdRefresh"), Qt::LeftButton);
    QCOMPARE(w.enabled(), QString());
}

void CommandsTest::deletedOnlyListsTheRootWithoutLiveFiles()
{
    const Window w(*floppy_);
    const QStringList all = RowLines(*w.list->Model());
    DoubleClickRow(*w.list, "DIR");
    QCOMPARE(w.panel(), QStringLiteral("C:\\DIR\\"));

    // The switch opens the drive anew at its root.
    w.item("mnuDeletedOnly")->trigger();
    QVERIFY(w.item("mnuDeletedOnly")->isChecked());
    QCOMPARE(w.form->CurrentPath, std::string("\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\"));
    QStringList expected;
    for (const QString& row : all)
        if (!row.startsWith(QStringLiteral("0|")))
            expected << row;
    QCOMPARE(RowLines(*w.list->Model()), expected);
    QCOMPARE(expected.size(), 4); // DIR, the deleted folder, the two deleted files

    w.item("mnuDeletedOnly")->trigger();
    QVERIFY(!w.item("mnuDeletedOnly")->isChecked());
    QCOMPARE(RowLines(*w.list->Model()), all);
}

void CommandsTest::helpShowsTheGuideAndAboutShowsTheAboutBox()
{
    const Window w(*floppy_);
    DoubleClickRow(*w.list, "DIR");
    ClickRow(*w.list, "FILE.TXT");
    const QStringList rows = RowLines(*w.list->Model());
    QSignalSpy listings(w.list->Model(), &QAbstractItemModel::modelReset);

    // The guide opens beside the window, not in its way, and only once.
    QCOMPARE(WhileModal([&] { QTest::mouseClick(w.button("cmdHelp"), Qt::LeftButton); }), 0);
    QCOMPARE(WhileModal([&] { w.item("HelpIndex1")->trigger(); }), 0);
    const QList<TfrmHelp*> guides = w.form->findChildren<TfrmHelp*>(QStringLiteral("frmHelp"));
    QCOMPARE(guides.size(), 1);
    QVERIFY(guides.first()->isVisible());
    // The README's sections for users, headings and all; not those for developers.
    const QTextDocument* guide = Control<QTextBrowser>(guides.first(), "txtGuide")->document();
    const QString text = guide->toPlainText();
    for (const char* heading : {"Kestrine", "The window", "The command line", "Limits"})
        QVERIFY2(text.contains(QLatin1String(heading)), heading);
    QVERIFY(!text.contains(QStringLiteral("Building by hand")));
    QVERIFY(guide->toHtml().contains(QStringLiteral("<h2")));
    QVERIFY(!guide->toHtml().contains(QStringLiteral("<img")));
    guides.first()->close();
    QCOMPARE(listings.count(), 0);
    QCOMPARE(RowLines(*w.list->Model()), rows);
    QCOMPARE(w.form->CurrentPath, std::string("\\DIR\\"));
    QCOMPARE(w.enabled(), QStringLiteral("UP"));
    QVERIFY(messages_->Messages().empty());

    QWidget* shown = nullptr;
    QCOMPARE(WhileModal([&] { w.item("About1")->trigger(); }, [&](QWidget* dialog) { shown = dialog; }), 1);
    QCOMPARE(shown, static_cast<QWidget*>(w.forms.frmAbout.get()));
}

QTEST_MAIN(CommandsTest)
#include "CommandsTest.moc"
