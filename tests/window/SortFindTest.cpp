// Sorting by a click on a column header and finding rows by name: each
// column's order both ways, the listing's order back with every listing,
// the parent row kept first, the find field filtering as the user types,
// and the status bar's count of the rows shown.
#include "tests/window/WindowTestSupport.h"
#include "window/DirectoryList.h"
#include "window/Form1.h"

#include <QAbstractItemView>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// Sizes whose texts sort otherwise than their numbers ("11KB" before "9KB"),
// times whose texts sort otherwise than the times ("05.01.2024" before
// "20.12.2023"), long names that differ in case, a recoverable and a Lost
// deleted file, and a folder.
void fillFloppy(FatImage& image)
{
    PutFile(image, "/apple.txt", std::string(11 * 1024, 'a'), "2024-01-05 08:00");
    PutFile(image, "/Banana.txt", std::string(9 * 1024, 'b'), "2023-12-20 08:00");
    PutFolder(image, "/DIR", {{"INSIDE.TXT", "inside"}, {"ZED.TXT", "zed"}}, "2023-06-01 08:00");
    PutFile(image, "/DRAFT.TXT", "draft", "2021-01-01 08:00");
    PutFile(image, "/cherry.txt", "c", "2022-02-02 08:00");
    image.Delete("/DRAFT.TXT");
    // Too long a name for the draft's one slot, but it takes its cluster: the draft is Lost.
    PutFile(image, "/Taken over.txt", "taken", "2020-01-01 08:00");
    image.Delete("/cherry.txt");
}

struct Window : StartedWindow {
    using StartedWindow::StartedWindow;
    QTreeView* report() const { return list->ReportView(); }
    void clickHeader(int column) const
    {
        QHeaderView* header = report()->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    // The captions of the rows shown, top to bottom.
    QStringList shown() const
    {
        QStringList captions;
        for (int row = 0; row < list->Model()->rowCount(); ++row)
            if (!report()->isRowHidden(row, {}))
                captions << QString::fromStdString(list->Model()->Row(row).ShortText);
        return captions;
    }
    QString count() const { return Control<QLabel>(form, "StatusBar1Panel0")->text(); }
};

} // namespace

class SortFindTest : public QObject, private FloppyFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void aHeaderClickSortsAndASecondReverses_data();
    void aHeaderClickSortsAndASecondReverses();
    void everyListingComesInItsOwnOrder();
    void theFindFieldFiltersByEitherName();
    void typingInTheListFindsLongNamesToo();

private:
};

void SortFindTest::initTestCase() { StartFloppy(fillFloppy); }

void SortFindTest::aHeaderClickSortsAndASecondReverses_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("ascending");
    QTest::addColumn<QStringList>("descending");
    // Rows that tie (the same cluster, no long name, no condition) keep the
    // listing's order both ways.
    QTest::newRow("short names")
        << int(EntryModel::ShortName)
        << Texts({"?HERRY.TXT", "?RAFT.TXT", "APPLE.TXT", "BANANA.TXT", "DIR", "TAKENO~1.TXT", "TEST"})
        << Texts({"TEST", "TAKENO~1.TXT", "DIR", "BANANA.TXT", "APPLE.TXT", "?RAFT.TXT", "?HERRY.TXT"});
    QTest::newRow("long names, without regard to case")
        << int(EntryModel::Name)
        << Texts({"DIR", "?RAFT.TXT", "TEST", "?HERRY.TXT", "APPLE.TXT", "BANANA.TXT", "TAKENO~1.TXT"})
        << Texts({"TAKENO~1.TXT", "BANANA.TXT", "APPLE.TXT", "?HERRY.TXT", "DIR", "?RAFT.TXT", "TEST"});
    QTest::newRow("sizes as numbers, folders first")
        << int(EntryModel::Size)
        << Texts({"DIR", "TEST", "?HERRY.TXT", "?RAFT.TXT", "TAKENO~1.TXT", "BANANA.TXT", "APPLE.TXT"})
        << Texts({"APPLE.TXT", "BANANA.TXT", "?RAFT.TXT", "TAKENO~1.TXT", "?HERRY.TXT", "TEST", "DIR"});
    QTest::newRow("clusters as numbers")
        << int(EntryModel::Cluster)
        << Texts({"TEST", "APPLE.TXT", "BANANA.TXT", "DIR", "?RAFT.TXT", "TAKENO~1.TXT", "?HERRY.TXT"})
        << Texts({"?HERRY.TXT", "?RAFT.TXT", "TAKENO~1.TXT", "DIR", "BANANA.TXT", "APPLE.TXT", "TEST"});
    QTest::newRow("times as times")
        << int(EntryModel::Modified)
        << Texts({"TEST", "TAKENO~1.TXT", "?RAFT.TXT", "?HERRY.TXT", "DIR", "BANANA.TXT", "APPLE.TXT"})
        << Texts({"APPLE.TXT", "BANANA.TXT", "DIR", "?HERRY.TXT", "?RAFT.TXT", "TAKENO~1.TXT", "TEST"});
    QTest::newRow("conditions")
        << int(EntryModel::Condition)
        << Texts({"DIR", "APPLE.TXT", "BANANA.TXT", "TAKENO~1.TXT", "TEST", "?RAFT.TXT", "?HERRY.TXT"})
        << Texts({"?HERRY.TXT", "?RAFT.TXT", "DIR", "APPLE.TXT", "BANANA.TXT", "TAKENO~1.TXT", "TEST"});
}

void SortFindTest::aHeaderClickSortsAndASecondReverses()
{
    QFETCH(int, column);
    QFETCH(QStringList, ascending);
    QFETCH(QStringList, descending);
    const Window w(*floppy_);
    ClickRow(*w.list, "TAKENO~1.TXT");
    w.clickHeader(column);
    QCOMPARE(w.shown(), ascending);
    QCOMPARE(w.report()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    w.clickHeader(column);
    QCOMPARE(w.shown(), descending);
    QCOMPARE(w.report()->header()->sortIndicatorSection(), column);
    QCOMPARE(w.report()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The selection moved with its row.
    QCOMPARE(w.list->Model()->Row(*w.list->SelectedRow()).ShortText, std::string("TAKENO~1.TXT"));
}

void SortFindTest::everyListingComesInItsOwnOrder()
{
    const Window w(*floppy_);
    const QStringList listed = w.shown();
    w.clickHeader(EntryModel::Size);
    QVERIFY(w.shown() != listed);
    QTest::mouseClick(Control<QToolButton>(w.form, "cmdRefresh"), Qt::LeftButton);
    QCOMPARE(w.shown(), listed);
    QVERIFY(!w.report()->header()->isSortIndicatorShown() || w.report()->header()->sortIndicatorSection() < 0 ||
            w.report()->header()->sortIndicatorSection() >= EntryModel::ColumnCount);

    // In a folder the parent row stays first, whichever way the rows go.
    DoubleClickRow(*w.list, "DIR");
    w.clickHeader(EntryModel::ShortName);
    w.clickHeader(EntryModel::ShortName);
    QCOMPARE(w.shown(), Texts({" ..", "ZED.TXT", "INSIDE.TXT"}));
    QVERIFY(Control<QToolButton>(w.form, "cmdUp")->isEnabled());
}

void SortFindTest::theFindFieldFiltersByEitherName()
{
    const Window w(*floppy_);
    QVERIFY(QTest::qWaitForWindowActive(w.form));
    QCOMPARE(w.count(), QStringLiteral("7 object(s), 2 deleted, 1 recoverable"));
    auto* find = Control<QLineEdit>(w.form, "txtFind");
    QTest::keyClick(w.list->ActiveView(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(find->hasFocus());

    // "an" is in Banana.txt's long name only; "dr" in DRAFT.TXT's short name only.
    QTest::keyClicks(find, QStringLiteral("aN"));
    QCOMPARE(w.shown(), Texts({"BANANA.TXT"}));
    QCOMPARE(w.count(), QStringLiteral("1 object(s), 0 deleted, 0 recoverable"));
    // Enter goes to the list, the first row shown picked.
    QTest::keyClick(find, Qt::Key_Return);
    QVERIFY(w.list->ActiveView()->hasFocus());
    QCOMPARE(w.list->Model()->Row(w.list->SelectedRow().value()).ShortText, std::string("BANANA.TXT"));
    find->clear();
    QTest::keyClicks(find, QStringLiteral("RAFT"));
    QCOMPARE(w.shown(), Texts({"?RAFT.TXT"}));
    QCOMPARE(w.count(), QStringLiteral("1 object(s), 1 deleted, 0 recoverable"));

    // A row that the find hides is no longer selected; clearing shows all.
    find->clear();
    QCOMPARE(w.shown().size(), 7);
    ClickRow(*w.list, "APPLE.TXT");
    QTest::keyClicks(find, QStringLiteral("cherry"));
    QVERIFY(!w.list->SelectedRow());
    QVERIFY(!Control<QToolButton>(w.form, "cmdProperties")->isEnabled());
}

void SortFindTest::typingInTheListFindsLongNamesToo()
{
    // "+plus.txt" is stored as _PLUS~1.TXT: only its long name starts with "+".
    FatImage image(ClusterPerSectorFloppy());
    PutFile(image, "/PLAIN.TXT", "plain", "2024-01-01 08:00");
    PutFile(image, "/+plus.txt", "plus", "2024-01-01 08:00");
    const Window w(image);
    for (const char* style : {"Details1", "List1"}) {
        Control<QAction>(w.form, style)->trigger();
        QAbstractItemView* view = w.list->ActiveView();
        view->setFocus();
        view->setCurrentIndex(w.list->Model()->index(RowOf(*w.list->Model(), "PLAIN.TXT"), 0));
        view->keyboardSearch({}); // a new search
        QTest::keyClicks(view, QStringLiteral("+p"));
        QCOMPARE(w.list->Model()->Row(view->currentIndex().row()).ShortText, std::string("_PLUS~1.TXT"));
    }
}

QTEST_MAIN(SortFindTest)
#include "SortFindTest.moc"
