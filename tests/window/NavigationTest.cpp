// Walking the live directories of real FAT12, FAT16 and FAT32 images: in
// by a double click and by Enter, out by the parent row, by Up and by
// Backspace, with the path text, the path panel and the Up button's state
// at every step; into deleted folders by Open Deleted Folder, whose entries
// that still look live show as deleted and recover; a listing
// that fails on the way; and a damaged root that holds a ".." entry of its
// own.
#include "tests/support/DirEntries.h"
#include "tests/support/HighWord.h"
#include "tests/support/ImageBytes.h"
#include "tests/window/WindowTestSupport.h"
#include "window/DirectoryList.h"
#include "window/Form1.h"
#include "window/MessageBox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <fstream>

using namespace kestrine;
using namespace kestrine::test;

namespace {

constexpr const char* kTime = "2024-03-04 12:45";

// PHOTOS holds INDEX.TXT and 2023, which holds BEACH.TXT; README.TXT sits
// in the root.
void putTree(FatImage& image)
{
    PutFile(image, "/README.TXT", "read me", kTime);
    PutFolder(image, "/PHOTOS", {{"INDEX.TXT", "photo index"}}, kTime);
    PutFolder(image, "/PHOTOS/2023", {{"BEACH.TXT", "sunny"}}, kTime);
}

struct Window : OpenedWindow {
    explicit Window(const FatImage& image, DiskServiceOpener opener = {})
        : OpenedWindow(image, std::move(opener)), up(Control<QToolButton>(form.get(), "cmdUp"))
    {
    }
    QString panel() const { return Control<QLabel>(form.get(), "StatusBar1Panel1")->text(); }
    QStringList rows() const { return RowLines(*list->Model()); }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) const
    {
        QTest::keyClick(list->ActiveView(), static_cast<Qt::Key>(key), modifiers);
    }

    QToolButton* up;
};

} // namespace

class NavigationTest : public QObject {
    Q_OBJECT

private slots:
    void init() { messages_.Clear(); }
    void downTwoLevelsAndBack_data();
    void downTwoLevelsAndBack();
    void aListingThatFailsIsReportedWithItsPathShowing();
    void eachMoveReadsTheDriveAnew();
    void intoDeletedFoldersAndBack();
    void entriesThatLookLiveInADeletedFolderAreDeleted();
    void lostFoldersOfAQuickFormattedCardOpenFromTheViewsMenu();
    void upFromADamagedRootStaysAtTheRoot();

private:
    MessageRecorder messages_;
};

void NavigationTest::downTwoLevelsAndBack_data()
{
    QTest::addColumn<FatImageOptions>("options");
    for (const FatImageOptions& variant : kFatVariants)
        QTest::newRow(VariantName(variant).c_str()) << variant;
    // FAT16 on 4096-byte sectors as well, which the variants do not hold.
    QTest::newRow("FAT16, 4096-byte sectors") << FatImageOptions{16, 32768, 4096, 1};
}

void NavigationTest::downTwoLevelsAndBack()
{
    QFETCH(FatImageOptions, options);
    FatImage image(options);
    putTree(image);
    Window w(image);

    const QStringList root = w.rows();
    QCOMPARE(w.form->CurrentPath, std::string("\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\"));
    QVERIFY(!w.up->isEnabled());

    // In by a double click, then by Enter on the selected row.
    DoubleClickRow(*w.list, "PHOTOS");
    QCOMPARE(w.form->CurrentPath, std::string("\\PHOTOS\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\PHOTOS\\"));
    QVERIFY(w.up->isEnabled());
    const QStringList photos = w.rows();
    QCOMPARE(photos.size(), 3);
    QVERIFY(photos[0].startsWith(QStringLiteral("1| ..|||0|"))); // the parent row leads to the root, cluster 0
    QVERIFY(photos[1].startsWith(QStringLiteral("1|2023|")));
    QVERIFY(photos[2].startsWith(QStringLiteral("0|INDEX.TXT|")));

    ClickRow(*w.list, "2023");
    w.key(Qt::Key_Return);
    QCOMPARE(w.form->CurrentPath, std::string("\\PHOTOS\\2023\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\PHOTOS\\2023\\"));
    QVERIFY(w.up->isEnabled());
    const QStringList year = w.rows();
    QCOMPARE(year.size(), 2);
    QVERIFY(year[1].startsWith(QStringLiteral("0|BEACH.TXT|")));

    // Out by the parent row, twice: the same listings as on the way in.
    DoubleClickRow(*w.list, " ..");
    QCOMPARE(w.form->CurrentPath, std::string("\\PHOTOS\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\PHOTOS\\"));
    QCOMPARE(w.rows(), photos);
    QVERIFY(w.up->isEnabled());
    DoubleClickRow(*w.list, " ..");
    QCOMPARE(w.form->CurrentPath, std::string("\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\"));
    QCOMPARE(w.rows(), root);
    QVERIFY(!w.up->isEnabled());

    // Down again, then out by Up and by Backspace.
    DoubleClickRow(*w.list, "PHOTOS");
    DoubleClickRow(*w.list, "2023");
    QCOMPARE(w.rows(), year);
    QTest::mouseClick(w.up, Qt::LeftButton);
    QCOMPARE(w.form->CurrentPath, std::string("\\PHOTOS\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\PHOTOS\\"));
    QCOMPARE(w.rows(), photos);
    QVERIFY(w.up->isEnabled());
    w.key(Qt::Key_Backspace);
    QCOMPARE(w.form->CurrentPath, std::string("\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\"));
    QCOMPARE(w.rows(), root);
    QVERIFY(!w.up->isEnabled());

    // Backspace in the root does nothing.
    w.key(Qt::Key_Backspace);
    QCOMPARE(w.rows(), root);
    QCOMPARE(w.panel(), QStringLiteral("C:\\"));
    QVERIFY(messages_.Messages().empty());
}

void NavigationTest::aListingThatFailsIsReportedWithItsPathShowing()
{
    FatImage image({12, 1440, 512, 1, "TEST"});
    putTree(image);
    // Every opening of the drive gets a fresh device; from read number
    // `failFrom` on, its reads fail.
    int failFrom = 0;
    auto calls = std::make_shared<std::vector<RecordedCall>>();
    const DiskServiceOpener real = image.Opener('C');
    Window w(image, [&]() -> std::unique_ptr<DiskService> {
        calls->clear();
        return RecordingOpener(real, calls, failFrom)();
    });
    const QStringList root = w.rows();

    // Opening the drive and listing the root take the same reads each time:
    // the first read after them is the one that lists PHOTOS.
    failFrom = static_cast<int>(calls->size()) + 1;
    QTest::mouseClick(Control<QToolButton>(w.form.get(), "cmdRefresh"), Qt::LeftButton);
    QCOMPARE(w.rows(), root);
    DoubleClickRow(*w.list, "PHOTOS");

    QCOMPARE(messages_.Messages(),
             (std::vector<MessageRecorder::Message>{{QStringLiteral("Error reading disk."), MB_ICONERROR}}));
    QCOMPARE(w.form->CurrentPath, std::string("\\PHOTOS\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\PHOTOS\\"));
    QVERIFY(w.list->isVisible());
}

void NavigationTest::eachMoveReadsTheDriveAnew()
{
    FatImage image({12, 1440, 512, 1, "TEST"});
    putTree(image);
    Window w(image);
    DoubleClickRow(*w.list, "PHOTOS");
    auto shows = [&w](const char* start) {
        const QStringList rows = w.rows();
        return std::any_of(rows.begin(), rows.end(),
                           [start](const QString& row) { return row.startsWith(QString::fromLatin1(start)); });
    };

    // Another program changes the drive while the window shows PHOTOS;
    // going up lists the root as it is now, with no Refresh.
    PutFile(image, "/NEWS.TXT", "fresh", kTime);
    image.Delete("/README.TXT");
    QTest::mouseClick(w.up, Qt::LeftButton);
    QVERIFY(shows("0|NEWS.TXT|"));
    QVERIFY(shows("2|?EADME.TXT||1KB|"));
    QVERIFY(!shows("0|README.TXT|"));

    // And going in again lists PHOTOS as it is now.
    image.Delete("/PHOTOS/INDEX.TXT");
    DoubleClickRow(*w.list, "PHOTOS");
    QVERIFY(shows("2|?NDEX.TXT|"));
    QVERIFY(!shows("0|INDEX.TXT|"));
    QVERIFY(messages_.Messages().empty());
}

void NavigationTest::intoDeletedFoldersAndBack()
{
    FatImage image(ClusterPerSectorFloppy());
    // NEW.TXT takes the lowest free cluster, GONE's first; it goes into
    // KEEP, and OLD is made before, as in the root either would take GONE's
    // slot too.
    const std::string photo = PatternContent(3000, 1);
    PutFolder(image, "/KEEP", {}, kTime);
    PutFolder(image, "/GONE", {{"A.TXT", "a"}}, kTime);
    PutFolder(image, "/OLD", {{"LIST.TXT", "list"}}, kTime);
    PutFolder(image, "/OLD/Inner", {{"Photo.jpg", photo}}, kTime);
    image.DeleteTree("/GONE");
    PutFile(image, "/KEEP/NEW.TXT", "new", kTime);
    image.DeleteTree("/OLD");
    Window w(image);
    const QStringList root = w.rows();
    auto context = [&w] {
        w.form->mnuContextPopup();
        QStringList shown;
        for (const QAction* item : Control<QMenu>(w.form.get(), "mnuContext")->actions())
            if (item->isVisible())
                shown << item->objectName();
        return shown;
    };

    // The double click keeps its answer; a folder whose first cluster is
    // in use again does not open.
    DoubleClickRow(*w.list, "?LD");
    ClickRow(*w.list, "?ONE");
    QCOMPARE(context(), Texts({"mnuOpenDeleted", "mnuRecoverAll", "N1", "mnuProperties"}));
    Control<QAction>(w.form.get(), "mnuOpenDeleted")->trigger();
    QCOMPARE(messages_.Messages(), (std::vector<MessageRecorder::Message>{
                                       {QString::fromLatin1(kCannotUndeleteMessage), MB_ICONINFORMATION},
                                       {QString::fromLatin1(kDeletedFolderLostMessage), MB_ICONINFORMATION}}));
    QCOMPARE(w.rows(), root);
    messages_.Clear();

    // Ctrl+Shift+O opens a deleted folder; its entries list like any directory's,
    // and a deleted folder inside it opens from the menu.
    ClickRow(*w.list, "?LD");
    w.key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.form->CurrentPath, std::string("\\?LD\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\?LD\\"));
    QVERIFY(w.up->isEnabled());
    const QStringList old = w.rows();
    QCOMPARE(old.size(), 3);
    QVERIFY(old[0].startsWith(QStringLiteral("1| ..|||0|")));
    QVERIFY(old[1].startsWith(QStringLiteral("3|INNER|Inner||")));
    QVERIFY(old[2].startsWith(QStringLiteral("2|?IST.TXT||1KB|")) && old[2].endsWith(QStringLiteral("|Recoverable")));
    ClickRow(*w.list, "INNER");
    Control<QAction>(w.form.get(), "mnuOpenDeleted")->trigger();
    QCOMPARE(w.panel(), QStringLiteral("C:\\?LD\\INNER\\"));
    QCOMPARE(w.rows().size(), 2);

    // Its file recovers like any deleted file.
    TempDir out;
    SaveDialogAnswers answers;
    answers.Choose(out.Path() / "Photo.jpg");
    DoubleClickRow(*w.list, "PHOTO.JPG");
    QCOMPARE(answers.Offered(), Texts({"Photo.jpg"}));
    QVERIFY(ReadWholeFile(out.Path() / "Photo.jpg") == photo);
    QCOMPARE(messages_.Messages(),
             (std::vector<MessageRecorder::Message>{{QString::fromLatin1(kRecoveredMessage), MB_OK}}));

    // Up lists the deleted parent as it was entered, then the root.
    w.key(Qt::Key_Backspace);
    QCOMPARE(w.panel(), QStringLiteral("C:\\?LD\\"));
    QCOMPARE(w.rows(), old);
    w.key(Qt::Key_Backspace);
    QCOMPARE(w.rows(), root);
    QVERIFY(!w.up->isEnabled());
}

void NavigationTest::entriesThatLookLiveInADeletedFolderAreDeleted()
{
    const FolderDeletedAlone tree;
    Window w(tree.image);
    ClickRow(*w.list, "?IR1");
    Control<QAction>(w.form.get(), "mnuOpenDeleted")->trigger();
    QCOMPARE(w.panel(), QStringLiteral("C:\\?IR1\\"));
    const QStringList rows = w.rows();
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows[0].startsWith(QStringLiteral("1| ..|||0|")));
    QVERIFY(rows[1].startsWith(QStringLiteral("3|DIR2|||8|")) && rows[1].endsWith(QStringLiteral("|Recoverable")));
    QVERIFY(rows[2].startsWith(QStringLiteral("2|MULT2.DAT||2KB|3|")) &&
            rows[2].endsWith(QStringLiteral("|Recoverable")));

    TempDir out;
    SaveDialogAnswers answers;
    answers.Choose(out.Path() / "mult2.dat");
    DoubleClickRow(*w.list, "MULT2.DAT");
    QCOMPARE(answers.Offered(), Texts({"MULT2.DAT"}));
    QVERIFY(ReadWholeFile(out.Path() / "mult2.dat") == tree.mult2);
    QCOMPARE(messages_.Messages(),
             (std::vector<MessageRecorder::Message>{{QString::fromLatin1(kRecoveredMessage), MB_OK}}));

    // The folder inside opens as a deleted one, from the menu.
    ClickRow(*w.list, "DIR2");
    Control<QAction>(w.form.get(), "mnuOpenDeleted")->trigger();
    QCOMPARE(w.panel(), QStringLiteral("C:\\?IR1\\DIR2\\"));
    const QStringList inner = w.rows();
    QCOMPARE(inner.size(), 2);
    QVERIFY(inner[1].startsWith(QStringLiteral("2|FRAG3.DAT||2KB|9|")) &&
            inner[1].endsWith(QStringLiteral("|Recoverable")));
}

void NavigationTest::lostFoldersOfAQuickFormattedCardOpenFromTheViewsMenu()
{
    FatImage image(ClusterPerSectorFloppy());
    const std::string photo = PatternContent(1500, 7);
    PutFolder(image, "/DCIM", {{"IMG_0001.JPG", photo}}, kTime);
    image.QuickFormat();
    Window w(image);
    const QStringList formatted = w.rows(); // the new volume's label alone
    QVERIFY(!formatted.join(QString()).contains(QStringLiteral("DCIM")));

    // The switch opens the drive anew with $LOST at the root; it opens as a
    // folder, and the lost one in it as a deleted folder.
    QAction* lost = Control<QAction>(w.form.get(), "mnuLostFolders");
    QVERIFY(!lost->isChecked());
    lost->trigger();
    QVERIFY(lost->isChecked());
    const QStringList root = w.rows();
    QCOMPARE(root.size(), formatted.size() + 1);
    QVERIFY(root[0].startsWith(QStringLiteral("1|$LOST|||1|")));
    DoubleClickRow(*w.list, "$LOST");
    QCOMPARE(w.panel(), QStringLiteral("C:\\$LOST\\"));
    const QStringList folders = w.rows();
    QCOMPARE(folders.size(), 2);
    QVERIFY(folders[0].startsWith(QStringLiteral("1| ..|||0|")));
    QVERIFY(folders[1].startsWith(QStringLiteral("3|DIR2|||2|")) &&
            folders[1].endsWith(QStringLiteral("|Recoverable")));
    ClickRow(*w.list, "DIR2");
    Control<QAction>(w.form.get(), "mnuOpenDeleted")->trigger();
    QCOMPARE(w.panel(), QStringLiteral("C:\\$LOST\\DIR2\\"));
    const QStringList files = w.rows();
    QCOMPARE(files.size(), 2);
    QVERIFY(files[1].startsWith(QStringLiteral("2|IMG_0001.JPG||2KB|3|")) &&
            files[1].endsWith(QStringLiteral("|Recoverable")));

    TempDir out;
    SaveDialogAnswers answers;
    answers.Choose(out.Path() / "photo.jpg");
    DoubleClickRow(*w.list, "IMG_0001.JPG");
    QVERIFY(ReadWholeFile(out.Path() / "photo.jpg") == photo);

    // Off again: the root is the formatted card's own.
    lost->trigger();
    QCOMPARE(w.rows(), formatted);
}

void NavigationTest::upFromADamagedRootStaysAtTheRoot()
{
    // A root that holds a ".." entry, as damaged media can: it points at SUB.
    FatImage image({12, 1440, 512, 1, "TEST"});
    PutFolder(image, "/SUB", {{"INSIDE.TXT", "inside"}}, kTime);
    PutFile(image, "/ROOT.TXT", "in the root", kTime);
    std::uint64_t rootAt = 0;
    std::uint32_t sub = 0;
    {
        const auto volume = image.Mount();
        std::vector<EntryRow> rows;
        ListDirectory(*volume, 0, EntryFilter::All, rows);
        for (const EntryRow& row : rows)
            if (row.Caption == "SUB")
                sub = row.Data.FirstCluster;
        rootAt = std::uint64_t{volume->FirstRootDirSector()} * volume->BytesPerSector();
    }
    const Slot dotDot = MakeShortSlot({"..         ", 0x10, sub, 0, DosDate(2024, 3, 4), DosTime(12, 45)});
    {
        std::fstream file(image.Path(), std::ios::in | std::ios::out | std::ios::binary);
        std::uint64_t slot = rootAt;
        for (file.seekg(static_cast<std::streamoff>(slot)); file.peek() != 0;
             file.seekg(static_cast<std::streamoff>(slot)))
            slot += 32; // to the first free slot
        file.seekp(static_cast<std::streamoff>(slot));
        file.write(reinterpret_cast<const char*>(dotDot.data()), dotDot.size());
    }

    Window w(image);
    const QStringList root = w.rows();
    QVERIFY(root[0].startsWith(QStringLiteral("1| ..|||") + QString::number(sub) + QLatin1Char('|')));
    QVERIFY(w.up->isEnabled());

    // By the parent row and by Up: the root is listed again, whatever its
    // ".." says.
    QSignalSpy listings(w.list->Model(), &QAbstractItemModel::modelReset);
    DoubleClickRow(*w.list, " ..");
    QCOMPARE(listings.count(), 1);
    QCOMPARE(w.form->CurrentPath, std::string("\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\"));
    QCOMPARE(w.rows(), root);
    QTest::mouseClick(w.up, Qt::LeftButton);
    QCOMPARE(listings.count(), 2);
    QCOMPARE(w.form->CurrentPath, std::string("\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\"));
    QCOMPARE(w.rows(), root);
    QVERIFY(messages_.Messages().empty());
}

QTEST_MAIN(NavigationTest)
#include "NavigationTest.moc"
