// Opening a disk image from the running window: the Open Image command
// (its shortcut, its button beside the chooser) and a file dropped onto the
// window add the image's drives to the chooser and open the first; the
// same image opened again adds nothing; what cannot be opened is reported.
#include "tests/support/PartitionedImage.h"
#include "tests/window/WindowTestSupport.h"
#include "window/DirectoryList.h"
#include "window/DriveChooser.h"
#include "window/Form1.h"
#include "window/MessageBox.h"
#include "window/OpenImageDialog.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <fstream>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// Looks for an exact caption among the rows now listed. Each volume in these tests holds a file
// name of its own, so one caption tells which volume the window is showing.
bool anyCaption(const QObject* form, const std::string& caption)
{
    for (const EntryRow& row : Control<DirectoryList>(form, "lstDir")->Model()->Rows())
        if (row.Caption == caption)
            return true;
    return false;
}

// How the user opens an image: Ctrl+O answered in the Open Image dialog,
// or the file dropped onto the window.
enum class Way { Shortcut, Drop };

// Returns void because QVERIFY leaves by a plain return; a refused drag therefore skips the drop
// but does not stop the calling test.
void openImage(TForm1& form, Way way, const std::string& path)
{
    const QString file = QString::fromStdString(path);
    if (way == Way::Shortcut) {
        // The answer has to be in place before the key is sent, as the dialog is asked while the
        // shortcut is handled.
        SetOpenDialogHook([file]() -> std::optional<QString> { return file; });
        QTest::keySequence(&form, QKeySequence::Open);
        // From here on the dialog answers as cancelled, so a later opening cannot pick up this
        // path again.
        SetOpenDialogHook([]() -> std::optional<QString> { return std::nullopt; });
        return;
    }
    // The events keep only a pointer to the data, so it has to outlive both sendEvent calls.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    // A drop target first gets the enter event and must accept it; the drop is sent only after
    // that.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
}

} // namespace

class OpenImageTest : public QObject, private FloppyFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void anOpenedImageAddsItsPartitionsOnceAndOpensTheFirst_data();
    void anOpenedImageAddsItsPartitionsOnceAndOpensTheFirst();
    void theCommandSitsBesideTheChooser();
    void whatCannotBeOpenedIsReported_data();
    void whatCannotBeOpenedIsReported();
    void cleanupTestCase();

private:
};

void OpenImageTest::initTestCase()
{
    StartFloppy([&](FatImage& floppy) { floppy.Copy("/ONFLOPPY.TXT", "the start drive"); }, "FLOPPY");
}

// The drive table is shared by the whole process and opening an image adds to it. Putting the
// floppy back as the only drive, C:, makes the next free letter D: in every test and data row.
void OpenImageTest::init()
{
    messages_->Clear();
    InstallDriveTable(floppy_->Table('C'));
}

void OpenImageTest::cleanupTestCase()
{
    InstallDriveTable({});
    SetOpenDialogHook([]() -> std::optional<QString> { return std::nullopt; }); // never a real dialog
}

void OpenImageTest::anOpenedImageAddsItsPartitionsOnceAndOpensTheFirst_data()
{
    QTest::addColumn<Way>("way");
    QTest::newRow("Ctrl+O and the dialog") << Way::Shortcut;
    QTest::newRow("a dropped file") << Way::Drop;
}

void OpenImageTest::anOpenedImageAddsItsPartitionsOnceAndOpensTheFirst()
{
    QFETCH(Way, way);
    // Copy counts partitions from 0 while the chooser counts from 1: the file put on partition 1
    // is expected under "#2", drive E:.
    PartitionedImage card = MakeCard();
    card.Copy(0, "/ONONE.TXT", "first partition").Copy(1, "/ONTWO.TXT", "second partition");
    TForm1 form;
    form.DriveComboChange();
    form.show();
    // Ctrl+O reaches a shortcut only in the active window, so being visible is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(anyCaption(&form, "ONFLOPPY.TXT"));

    openImage(form, way, card.Path().string());
    const QString image = QString::fromStdString(card.Path().string());
    // Letters run on from C: in partition order. The ext2 partition gets an entry too, without a
    // bracketed label, although only the FAT ones are opened here.
    const QStringList entries = {
        DriveChooser::EntryText(floppy_->Table('C').Drives()[0]),
        QStringLiteral("D:  [ONE]  ") + image + QStringLiteral(" #1  FAT16  16 MB"),
        QStringLiteral("E:  [TWO]  ") + image + QStringLiteral(" #2  FAT32  40 MB"),
        QStringLiteral("F:  ") + image + QStringLiteral(" #3  ext2  4.0 MB"),
    };
    QCOMPARE(ChooserEntries(&form), entries);
    QCOMPARE(Control<DriveChooser>(&form, "DriveCombo")->Drive(), 'D');
    QCOMPARE(PathPanel(&form), QStringLiteral("D:\\"));
    QVERIFY(anyCaption(&form, "ONONE.TXT"));
    QVERIFY(messages_->Messages().empty());

    // The disk service reads the new drives: the second partition opens.
    Control<DriveChooser>(&form, "DriveCombo")->setCurrentIndex(2);
    // Index 2 is E:, after the floppy at 0 and D: at 1.
    QVERIFY(anyCaption(&form, "ONTWO.TXT"));
    QVERIFY(InstalledDriveTable().Find('E')->Named); // evidence: never saved onto

    // The same image again: nothing added, its first drive picked.
    openImage(form, way, card.Path().string());
    QCOMPARE(ChooserEntries(&form), entries);
    // The floppy and the card's three partitions; a second adding would make it seven.
    QCOMPARE(InstalledDriveTable().Drives().size(), std::size_t{4});
    // The chooser stood on E: before the second opening, so D: shows that the pick really moved
    // back.
    QCOMPARE(Control<DriveChooser>(&form, "DriveCombo")->Drive(), 'D');
    QVERIFY(anyCaption(&form, "ONONE.TXT"));
    QVERIFY(messages_->Messages().empty());
}

void OpenImageTest::theCommandSitsBesideTheChooser()
{
    TForm1 form;
    auto* button = Control<QToolButton>(&form, "cmdOpenImage");
    auto* action = Control<QAction>(&form, "OpenImage1");
    // Sharing one action keeps the button and the shortcut from drifting apart.
    QCOMPARE(button->defaultAction(), action);
    QCOMPARE(button->parentWidget(), Control<DriveChooser>(&form, "DriveCombo")->parentWidget());
    QVERIFY(!button->icon().isNull());
    QVERIFY(button->toolTip().contains(QStringLiteral("Ctrl+O")));

    // A cancelled dialog opens nothing.
    SetOpenDialogHook([]() -> std::optional<QString> { return std::nullopt; });
    action->trigger();
    // Just the floppy. DriveComboChange was not called on this form, so no drive has been opened
    // and the path panel is still empty.
    QCOMPARE(ChooserEntries(&form).size(), 1);
    QCOMPARE(PathPanel(&form), QString());
}

void OpenImageTest::whatCannotBeOpenedIsReported_data()
{
    // The entries and messages hold %1 because the temporary folder's path is known only when the
    // test runs.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("addedEntries");
    QTest::addColumn<QString>("message"); // %1: the path
    QTest::addColumn<QString>("pathPanel");
    // An image without a readable volume still gets its letter and is selected; the reason then
    // stands beside the path. Its size is 1440 * 1024 = 1474560 bytes, or 1.4 MB.
    QTest::newRow("no FAT volume")
        << QStringLiteral("zeros") << QStringList{QStringLiteral("D:  %1  1.4 MB")}
        << QString::fromLatin1(kNotReadyMessage)
        << QStringLiteral("D:\\  not a FAT12/16/32 volume: bytes per sector is 0 (a power of two from 512 to 4096 is "
                          "needed)");
    // In this row and the next no drive is added, so the window stays on C:.
    QTest::newRow("no such file") << QStringLiteral("missing") << QStringList()
                                  << QStringLiteral("%1: No such file or directory") << QStringLiteral("C:\\");
    QTest::newRow("no letter left") << QStringLiteral("full") << QStringList()
                                    << QStringLiteral("%1: no drive letter is left for it") << QStringLiteral("C:\\");
}

void OpenImageTest::whatCannotBeOpenedIsReported()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, addedEntries);
    QFETCH(QString, message);
    QFETCH(QString, pathPanel);
    TempDir dir;
    const std::string zeros = (dir.Path() / "zeros.img").string();
    // The temporary stream closes at the end of the statement, so the whole file is written before
    // the window opens it.
    std::ofstream(zeros, std::ios::binary) << std::string(1440 * 1024, '\0');
    const std::string path = kind == QStringLiteral("missing") ? (dir.Path() / "gone.img").string() : zeros;
    // C: is the floppy and D: to Z: are filled here. The path is still the existing zeros file, so
    // the lack of a letter is what stops it.
    if (kind == QStringLiteral("full")) {
        std::vector<Drive> drives = floppy_->Table('C').Drives();
        for (char letter = 'D'; letter <= 'Z'; ++letter)
            drives.push_back({letter, "/dev/sr0", DriveType::CdRom, "", 0, true});
        InstallDriveTable(DriveTable(drives, 'C'));
    }
    TForm1 form;
    form.DriveComboChange();
    form.show();
    // Exposed is enough here, since the action is triggered directly and not by a key.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QStringList before = ChooserEntries(&form);

    SetOpenDialogHook([path]() -> std::optional<QString> { return QString::fromStdString(path); });
    Control<QAction>(&form, "OpenImage1")->trigger();

    const QString file = QString::fromStdString(path);
    QStringList expected = before;
    for (const QString& entry : addedEntries)
        expected << entry.arg(file);
    QCOMPARE(ChooserEntries(&form), expected);
    // QString::arg warns when the text has no place marker, so the fixed message is passed through
    // untouched.
    const QString text = message.contains(QStringLiteral("%1")) ? message.arg(file) : message;
    const MessageRecorder::Message report{text, kind == QStringLiteral("zeros") ? 0x41030u : 0x30u};
    // Comparing the whole list also proves that the failure is reported once, with no second
    // message after it.
    QCOMPARE(messages_->Messages(), std::vector<MessageRecorder::Message>{report});
    QCOMPARE(::PathPanel(&form), pathPanel);
}

// The test class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(OpenImageTest)
#include "OpenImageTest.moc"
