// The directory listing on real FAT12, FAT16 and FAT32 images: the rows
// with their captions, sub-items, kinds and order; the status texts, focus
// and selection after a listing; the deleted-only filter; one model reset
// per listing; and a read that fails half-way through.
#include "tests/support/ImageBytes.h"
#include "tests/window/WindowTestSupport.h"
#include "window/DirectoryList.h"
#include "window/Form1.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

using namespace kestrine;
using namespace kestrine::test;

namespace {

constexpr const char* kFileTime = "2024-03-01 09:00";
constexpr const char* kFolderTime = "2024-03-02 10:15";

// A FAT12 floppy (one 512-byte sector per cluster, so every file's first
// cluster can be worked out by hand) with files of the sizes that round
// differently, long names, a folder, deleted files that can be recovered,
// one whose cluster was taken again, and a deleted folder.
void fillFloppy(FatImage& image)
{
    PutFile(image, "/EMPTY.TXT", "", kFileTime);                       // no cluster
    PutFile(image, "/ONE.TXT", "1", kFileTime);                        // 2
    PutFile(image, "/K.TXT", std::string(1024, 'k'), kFileTime);       // 3-4
    PutFile(image, "/KPLUS.TXT", std::string(1025, 'p'), kFileTime);   // 5-7
    PutFile(image, "/Holiday plan.txt", "pack the camera", kFileTime); // 8
    PutFolder(image, "/DIR", {{"INSIDE.TXT", "inside"}}, kFolderTime); // 9, and 10
    PutFile(image, "/GONE.TXT", std::string(3000, 'g'), kFileTime);    // 11-16
    PutFile(image, "/Gone long name.txt", "gone", kFileTime);          // 17
    PutFile(image, "/DRAFT.TXT", "draft", kFileTime);                  // 18
    PutFile(image, "/KEEP.TXT", "keep", kFileTime);                    // 19
    PutFolder(image, "/OLDDIR", {{"LIST.TXT", "list"}}, kFolderTime);  // 20, and 21
    image.Delete("/DRAFT.TXT");
    // Too long a name for the draft's one slot, so it takes new slots, but
    // the first free cluster is the draft's: the draft is Lost.
    PutFile(image, "/Taken over.txt", "taken", kFileTime); // 18 again
    image.Delete("/GONE.TXT");
    image.Delete("/Gone long name.txt");
    image.DeleteTree("/OLDDIR");
}

} // namespace

class ListingTest : public QObject, private FloppyFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fat12RootRowsStatusAndFocus();
    void fat16SubdirectoryStartsWithItsParentRow();
    void fat32RootHasNoParentRow();
    void deletedOnlyKeepsDirectoriesAndDeletedEntries();
    void aListingIsOneModelResetSortedOnce();
    void aReadFailureKeepsTheRowsReadShowsTheListAndRestoresTheCursor();
    void withoutAVolumeNothingChanges();
    void everyViewStyleShowsTheSameRowsAndSelection();

private:
    std::unique_ptr<TForm1> openFloppy(DiskServiceOpener opener = {});
};

void ListingTest::initTestCase() { StartFloppy(fillFloppy); }

void ListingTest::init() { messages_->Clear(); }

std::unique_ptr<TForm1> ListingTest::openFloppy(DiskServiceOpener opener)
{
    InstallDriveTable(floppy_->Table('C'));
    auto form = opener ? std::make_unique<TForm1>(std::move(opener)) : std::make_unique<TForm1>();
    form->DriveComboChange();
    return form;
}

void ListingTest::fat12RootRowsStatusAndFocus()
{
    const auto form = openFloppy();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    auto* list = Control<DirectoryList>(form.get(), "lstDir");

    // Directories first, then by the bytes of the caption: "?" (0x3F) sorts
    // before letters, "K.TXT" before "KEEP.TXT" ("." is below "E"). The
    // volume label is listed as a file. Only deleted rows have a condition.
    const QStringList expected = Texts({
        "3|?LDDIR|||20|02.03.2024 10:15|Recoverable",
        "1|DIR|||9|02.03.2024 10:15",
        "2|?ONE.TXT||3KB|11|01.03.2024 09:00|Recoverable",
        "2|?RAFT.TXT||1KB|18|01.03.2024 09:00|Lost",
        "0|EMPTY.TXT||0KB|0|01.03.2024 09:00",
        "2|GONELO~1.TXT|Gone long name.txt|1KB|17|01.03.2024 09:00|Recoverable",
        "0|HOLIDA~1.TXT|Holiday plan.txt|1KB|8|01.03.2024 09:00",
        "0|K.TXT||1KB|3|01.03.2024 09:00",
        "0|KEEP.TXT||1KB|19|01.03.2024 09:00",
        "0|KPLUS.TXT||2KB|5|01.03.2024 09:00",
        "0|ONE.TXT||1KB|2|01.03.2024 09:00",
        "0|TAKENO~1.TXT|Taken over.txt|1KB|18|01.03.2024 09:00",
        "0|TEST||0KB|0|14.03.2015 09:26",
    });
    QCOMPARE(RowLines(*list->Model()), expected);

    // Each row carries its own first cluster and size.
    const EntryData gone = list->Model()->Row(2).Data;
    QCOMPARE(gone.FirstCluster, 11u);
    QCOMPARE(gone.Size, 3000u);

    QCOMPARE(Control<QLabel>(form.get(), "StatusBar1Panel0")->text(),
             QStringLiteral("13 object(s), 4 deleted, 3 recoverable"));
    QCOMPARE(Control<QLabel>(form.get(), "StatusBar1Panel1")->text(), QStringLiteral("C:\\"));
    QCOMPARE(form->CurrentPath, std::string("\\"));
    QCOMPARE(list->Selection()->currentIndex().row(), 0);
    QVERIFY(!list->Selection()->hasSelection());
    QVERIFY(list->isVisible());
    QCOMPARE(QApplication::focusWidget(), list->ReportView());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(messages_->Messages().empty());
}

void ListingTest::fat16SubdirectoryStartsWithItsParentRow()
{
    FatImage image({16, 16384, 512, 4, "TEST"});
    PutFolder(image, "/PROJECTS", {{"Plan for spring.txt", "plan"}, {"DRAFT.TXT", "draft"}}, kFolderTime);
    PutFolder(image, "/PROJECTS/OLD", {}, kFolderTime);
    image.Delete("/PROJECTS/DRAFT.TXT");
    InstallDriveTable(image.Table('C'));
    TForm1 form;
    form.DriveComboChange();
    auto* list = Control<DirectoryList>(&form, "lstDir");

    const QStringList root = RowLines(*list->Model());
    QVERIFY2(!root.first().contains(QStringLiteral("| ..|")), "a FAT16 root has no parent row");
    const auto projects = std::find_if(list->Model()->Rows().begin(), list->Model()->Rows().end(),
                                       [](const EntryRow& row) { return row.Caption == "PROJECTS"; });
    QVERIFY(projects != list->Model()->Rows().end());
    const std::uint32_t cluster = projects->Data.FirstCluster;

    QVERIFY(form.ShowDirectory(cluster));
    // No "." row; ".." shows as " .." at the top, pointing at the root (0).
    // PROJECTS holds the plan, the draft and OLD in the clusters after its own.
    const std::string plan = std::to_string(cluster + 1), draft = std::to_string(cluster + 2),
                      old = std::to_string(cluster + 3);
    const std::string lines[] = {
        "1| ..|||0|02.03.2024 10:15",
        "1|OLD|||" + old + "|02.03.2024 10:15",
        "2|?RAFT.TXT||1KB|" + draft + "|02.03.2024 10:15|Recoverable",
        "0|PLANFO~1.TXT|Plan for spring.txt|1KB|" + plan + "|02.03.2024 10:15",
    };
    QStringList expected;
    for (const std::string& line : lines)
        expected << QString::fromStdString(line);
    QCOMPARE(RowLines(*list->Model()), expected);
    QCOMPARE(Control<QLabel>(&form, "StatusBar1Panel0")->text(),
             QStringLiteral("4 object(s), 1 deleted, 1 recoverable"));
    QCOMPARE(list->Selection()->currentIndex().row(), 0);
    QVERIFY(!list->Selection()->hasSelection());
}

void ListingTest::fat32RootHasNoParentRow()
{
    FatImage image({32, 40000, 512, 1, "TEST"});
    PutFile(image, "/README.TXT", std::string(5000, 'r'), kFileTime);
    PutFolder(image, "/SUB", {{"A.TXT", "a"}}, kFolderTime);
    PutFile(image, "/Old notes.txt", "notes", kFileTime);
    image.Delete("/Old notes.txt");
    InstallDriveTable(image.Table('C'));
    TForm1 form;
    form.DriveComboChange();
    auto* list = Control<DirectoryList>(&form, "lstDir");

    // The root is cluster 2; README takes 3 to 12, SUB 13, A.TXT 14, the notes 15.
    const QStringList expected = Texts({
        "1|SUB|||13|02.03.2024 10:15",
        "2|OLDNOT~1.TXT|Old notes.txt|1KB|15|01.03.2024 09:00|Recoverable",
        "0|README.TXT||5KB|3|01.03.2024 09:00",
        "0|TEST||0KB|0|14.03.2015 09:26",
    });
    QCOMPARE(RowLines(*list->Model()), expected);
    QCOMPARE(Control<QLabel>(&form, "StatusBar1Panel0")->text(),
             QStringLiteral("4 object(s), 1 deleted, 1 recoverable"));
}

void ListingTest::deletedOnlyKeepsDirectoriesAndDeletedEntries()
{
    const auto form = openFloppy();
    auto* list = Control<DirectoryList>(form.get(), "lstDir");
    Control<QAction>(form.get(), "mnuDeletedOnly")->setChecked(true);
    form->DriveComboChange();

    auto captions = [&] {
        QStringList result;
        for (int row = 0; row < list->Model()->rowCount(); ++row)
            result << list->Model()->index(row, EntryModel::ShortName).data().toString();
        return result;
    };
    // Live files go, the volume label with them; live directories stay so
    // that one can still walk the volume.
    QCOMPARE(captions(), Texts({"?LDDIR", "DIR", "?ONE.TXT", "?RAFT.TXT", "GONELO~1.TXT"}));
    QCOMPARE(Control<QLabel>(form.get(), "StatusBar1Panel0")->text(),
             QStringLiteral("5 object(s), 4 deleted, 3 recoverable"));

    // Below the root the parent row stays too.
    QVERIFY(form->ShowDirectory(list->Model()->Row(1).Data.FirstCluster));
    QCOMPARE(captions(), Texts({" .."}));
}

void ListingTest::aListingIsOneModelResetSortedOnce()
{
    const auto form = openFloppy();
    EntryModel* model = Control<DirectoryList>(form.get(), "lstDir")->Model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);

    QVERIFY(form->ShowDirectory(0));
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserts.count(), 0);
    QCOMPARE(layouts.count(), 0);
    QCOMPARE(model->rowCount(), 13);
}

void ListingTest::aReadFailureKeepsTheRowsReadShowsTheListAndRestoresTheCursor()
{
    auto form = openFloppy();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto* list = Control<DirectoryList>(form.get(), "lstDir");
    auto* objects = Control<QLabel>(form.get(), "StatusBar1Panel0");

    // Read 1 is the boot sector, 2 the root region; 3, the FAT read for the
    // first deleted entry's condition, fails.
    auto calls = std::make_shared<std::vector<RecordedCall>>();
    form->CurrentVolume = std::make_unique<FAT>('C', RecordingOpener(floppy_->Opener('C'), calls, 3));
    QVERIFY_THROWS_EXCEPTION(EDiskAccess, form->ShowDirectory(0));

    // The rows before the failure stay, in the order of the disk.
    QCOMPARE(RowLines(*list->Model()), Texts({
                                           "0|TEST||0KB|0|14.03.2015 09:26",
                                           "0|EMPTY.TXT||0KB|0|01.03.2024 09:00",
                                           "0|ONE.TXT||1KB|2|01.03.2024 09:00",
                                           "0|K.TXT||1KB|3|01.03.2024 09:00",
                                           "0|KPLUS.TXT||2KB|5|01.03.2024 09:00",
                                           "0|HOLIDA~1.TXT|Holiday plan.txt|1KB|8|01.03.2024 09:00",
                                           "1|DIR|||9|02.03.2024 10:15",
                                       }));
    QVERIFY(list->isVisible());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(objects->text(),
             QStringLiteral("13 object(s), 4 deleted, 3 recoverable")); // the count of the last complete listing
}

void ListingTest::withoutAVolumeNothingChanges()
{
    InstallDriveTable(DriveTable());
    TForm1 form;
    QVERIFY(!form.ShowDirectory(0));
    QCOMPARE(Control<QLabel>(&form, "StatusBar1Panel0")->text(), QStringLiteral("0 files"));
    QCOMPARE(Control<DirectoryList>(&form, "lstDir")->Model()->rowCount(), 0);
}

void ListingTest::everyViewStyleShowsTheSameRowsAndSelection()
{
    const auto form = openFloppy();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    auto* list = Control<DirectoryList>(form.get(), "lstDir");
    QTest::mouseClick(list->ReportView()->viewport(), Qt::LeftButton, {},
                      list->ReportView()->visualRect(list->Model()->index(3, 0)).center());
    QCOMPARE(list->Selection()->selectedRows().value(0).row(), 3);

    for (ViewStyle style : {ViewStyle::Icon, ViewStyle::SmallIcon, ViewStyle::List, ViewStyle::Report}) {
        list->SetViewStyle(style);
        QAbstractItemView* view = list->ActiveView();
        QVERIFY(view->isVisible());
        QCOMPARE(view->model(), list->Model());
        QVERIFY(view->selectionModel()->isRowSelected(3, {}));
        QCOMPARE(QApplication::focusWidget(), view); // the keyboard focus goes with the style
    }
    // In the icon style a row is picked with the mouse like in the report.
    list->SetViewStyle(ViewStyle::Icon);
    QTest::mouseClick(list->IconView()->viewport(), Qt::LeftButton, {},
                      list->IconView()->visualRect(list->Model()->index(5, 0)).center());
    list->SetViewStyle(ViewStyle::Report);
    QCOMPARE(list->Selection()->selectedRows().value(0).row(), 5);
}

QTEST_MAIN(ListingTest)
#include "ListingTest.moc"
