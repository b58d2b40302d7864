// Save Image… through the window: the Save dialog answered in the user's
// place, the imaging on a worker with its progress dialog, and the summary.
// The images are compared byte for byte with what they were taken from, and
// the maps are read by GNU ddrescuelog. A failing card is a real image
// served through FUSE with chosen sectors failing (tests/support/FailingDisk).
// The map is the image's name and ".map", as `kestrine-cli image` names it.
#include "platform/drives/SystemDrives.h"
#include "tests/support/FailingDisk.h"
#include "tests/support/PartitionedImage.h"
#include "tests/window/WindowTestSupport.h"
#include "window/BackgroundWork.h"
#include "window/DirectoryList.h"
#include "window/DriveChooser.h"
#include "window/Form1.h"
#include "window/MessageBox.h"
#include "window/RecoverySaveDialog.h"
#include "window/SaveImageTexts.h"

#include <QAbstractItemView>
#include <QAction>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <csignal>
#include <fstream>
#include <sys/types.h>
#include <unistd.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTime = "2024-03-05 14:00";

std::string bytesOf(const fs::path& file, std::uint64_t offset = 0, std::uint64_t length = UINT64_MAX)
{
    const std::string whole = ReadWholeFile(file);
    return whole.substr(std::min<std::uint64_t>(offset, whole.size()), length);
}

// A window over the drives of `path` (an image, a partitioned one, a failing
// disk), as `kestrine PATH` opens it.
struct WindowOver {
    explicit WindowOver(const fs::path& path)
    {
        DriveTable table;
        std::vector<std::string> warnings;
        AddPathDrives(table, path.string(), warnings);
        InstallDriveTable(table);
        form = std::make_unique<TForm1>();
        form->DriveComboChange();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    char Letter() const { return Control<DriveChooser>(form.get(), "DriveCombo")->Drive(); }
    std::unique_ptr<TForm1> form;
};

// The FUSE server of `disk`, a child of this test: stopped, its disk's reads
// wait as a card's do that has stopped answering, until it is continued.
pid_t serverOf(const FailingDisk& disk)
{
    const std::string mountPoint = disk.Path().parent_path().string();
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        std::string cmdline = ReadWholeFile(entry.path() / "cmdline");
        for (char& c : cmdline)
            if (c == '\0')
                c = ' ';
        if (cmdline.find("failing-disk-fs") != std::string::npos && cmdline.find(mountPoint) != std::string::npos) {
            const pid_t pid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
            std::ifstream stat(entry.path() / "status");
            for (std::string line; std::getline(stat, line);)
                if (line.rfind("PPid:", 0) == 0 && std::stol(line.substr(5)) == ::getpid())
                    return pid;
        }
    }
    throw std::runtime_error("no failing-disk-fs serves " + mountPoint);
}

} // namespace

class SaveImageTest : public QObject, private FloppyFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void theImageHoldsTheDrivesBytes_data();
    void theImageHoldsTheDrivesBytes();
    void aCancelledImageGoesOnFromItsMap();
    void theEvidenceIsNeverTheTarget();

private:
};

void SaveImageTest::initTestCase()
{
    StartFloppy([&](FatImage& floppy) {
        PutFile(floppy, "/MEMO.TXT", PatternContent(7000, 1), kTime);
        PutFile(floppy, "/PHOTO.JPG", PatternContent(90000, 2), kTime);
        floppy.Delete("/MEMO.TXT");
    });
}

void SaveImageTest::theImageHoldsTheDrivesBytes_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("way");
    QTest::newRow("a whole image, by the button") << QStringLiteral("floppy") << QStringLiteral("button");
    QTest::newRow("a partition of a card, by the key") << QStringLiteral("card") << QStringLiteral("key");
}

// The image is the drive as the window reads it: a whole image, or the
// partition's bytes alone; the map beside it says every sector was read.
void SaveImageTest::theImageHoldsTheDrivesBytes()
{
    QFETCH(QString, source);
    QFETCH(QString, way);
    messages_->Clear();
    std::unique_ptr<PartitionedImage> card;
    fs::path path = floppy_->Path();
    std::uint64_t offset = 0, length = UINT64_MAX;
    if (source == QStringLiteral("card")) {
        card = std::make_unique<PartitionedImage>(
            "dos", std::vector<PartitionLayout>{{"6", 2048, 8192, 16, "ONE"}, {"83", 10240, 2048, 0}}, 14336);
        card->Copy(0, "/ONE.TXT", PatternContent(20000, 3));
        path = card->Path();
        offset = card->Offset(0);
        length = card->Length(0);
    }
    WindowOver w(path);
    TempDir out;
    const fs::path image = out.Path() / "card.img", map = out.Path() / "card.img.map";
    SaveDialogAnswers answers;
    answers.Choose(image);
    if (way == QStringLiteral("key"))
        QTest::keyClick(Control<DirectoryList>(w.form.get(), "lstDir")->ActiveView(), Qt::Key_I,
                        Qt::ControlModifier | Qt::ShiftModifier);
    else
        QTest::mouseClick(Control<QToolButton>(w.form.get(), "cmdSaveImage"), Qt::LeftButton);

    QCOMPARE(answers.Offered().size(), 1);
    QVERIFY(answers.Offered()[0].endsWith(QStringLiteral("/%1-drive.img").arg(QChar::fromLatin1(w.Letter()))));
    const std::string expected = bytesOf(path, offset, length);
    QVERIFY(bytesOf(image) == expected);
    RunTool({"ddrescuelog", "-D", map.string()}); // every block finished, or it throws
    QCOMPARE(RunTool({"ddrescuelog", "-l+", map.string()}).empty(), false);

    const QString summary =
        QStringLiteral("Saved the image of %1, %2 bytes (%3), to %4; every sector was read; map: %5")
            .arg(card ? QStringLiteral("%1: (partition 1 of %2)")
                            .arg(QChar::fromLatin1(w.Letter()))
                            .arg(QString::fromStdString(path.string()))
                      : QStringLiteral("C:"))
            .arg(expected.size())
            .arg(SizeText(expected.size()))
            .arg(QString::fromStdString(image.string()), QString::fromStdString(map.string()));
    QCOMPARE(messages_->Messages(), std::vector<MessageRecorder::Message>({{summary, MB_ICONINFORMATION}}));
    QCOMPARE(Control<QLabel>(w.form.get(), "StatusBar1Panel1")->text(), summary);
}

// A card whose boot sector fails cannot be opened, but can be imaged.
// Cancel in the progress dialog keeps the map; Save Image again offers the
// same file and goes on from the map, reading the sectors that still fail
// one by one: they are zeros in the image and bad sectors in the map.
void SaveImageTest::aCancelledImageGoesOnFromItsMap()
{
    const std::string unavailable = FailingDiskUnavailable();
    if (!unavailable.empty())
        QSKIP(unavailable.c_str());
    messages_->Clear();
    FailingDisk disk(floppy_->Path(), {{0, 0}, {100, 103}});
    const pid_t server = serverOf(disk);
    WindowOver w(disk.Path());
    QCOMPARE(messages_->Messages().size(), std::size_t{1}); // the drive is not ready
    messages_->Clear();
    TempDir out;
    const fs::path image = out.Path() / "C-drive.img", map = out.Path() / "C-drive.img.map";

    // The card stops answering once the file is chosen, so the progress
    // dialog comes up; Cancel is pressed in it, then the card goes on.
    SetSaveDialogHook([&](const QString&) -> std::optional<QString> {
        ::kill(server, SIGSTOP);
        return QString::fromStdString(image.string());
    });
    bool seen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* progress = w.form->findChild<QProgressDialog*>(QStringLiteral("SaveImageProgress"));
        if (progress == nullptr || !progress->isVisible() || seen)
            return;
        seen = true;
        QVERIFY(progress->labelText().startsWith(QStringLiteral("Saving an image of C: to ")));
        QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
        ::kill(server, SIGCONT);
    });
    watch.start(10);
    Control<QAction>(w.form.get(), "SaveImage1")->trigger();
    watch.stop();
    ::kill(server, SIGCONT);
    SetSaveDialogHook({});
    QVERIFY(seen);
    QCOMPARE(messages_->Messages().size(), std::size_t{1});
    const MessageRecorder::Message cancelled = messages_->Messages()[0];
    QVERIFY2(cancelled.text.startsWith(QStringLiteral("Save Image of C: cancelled")), qPrintable(cancelled.text));
    QVERIFY(cancelled.text.endsWith(QStringLiteral("; map: ") + QString::fromStdString(map.string())));
    RunTool({"ddrescuelog", "-t", map.string()});                                               // a map ddrescue reads
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, RunTool({"ddrescuelog", "-D", map.string()})); // not done

    messages_->Clear();
    SaveDialogAnswers again;
    again.Choose(image);
    Control<QAction>(w.form.get(), "SaveImage1")->trigger();
    QCOMPARE(again.Offered(), QStringList{QString::fromStdString(image.string())});
    std::string expected = bytesOf(floppy_->Path());
    expected.replace(0, 512, std::string(512, '\0'));
    expected.replace(100 * 512, 4 * 512, std::string(4 * 512, '\0'));
    QVERIFY(bytesOf(image) == expected);
    QCOMPARE(RunTool({"ddrescuelog", "-l-", map.string()}), std::string("0\n100\n101\n102\n103\n"));
    QCOMPARE(messages_->Messages().size(), std::size_t{1});
    const MessageRecorder::Message done = messages_->Messages()[0];
    const QString goneOn =
        QStringLiteral("gone on with from its map; 2 bad area(s) (2560 bytes (%1)) left as zeros").arg(SizeText(2560));
    QVERIFY2(done.text.contains(goneOn), qPrintable(done.text));
    QCOMPARE(done.flags, MB_ICONEXCLAMATION);
}

// The drive imaged may be neither the image nor hold it; an image already
// there without its map is not replaced. Each is said, and the dialog
// offered again.
void SaveImageTest::theEvidenceIsNeverTheTarget()
{
    messages_->Clear();
    TempDir out;
    const fs::path copy = out.Path() / "evidence.img", taken = out.Path() / "taken.img";
    fs::copy_file(floppy_->Path(), copy);
    std::ofstream(taken) << "mine";
    WindowOver w(copy);
    SaveDialogAnswers answers;
    answers.Choose(copy).Choose(taken).Cancel();
    Control<QAction>(w.form.get(), "SaveImage1")->trigger();
    QCOMPARE(answers.Offered().size(), 3);
    QCOMPARE(messages_->Messages().size(), std::size_t{2});
    QVERIFY(messages_->Messages()[0].text.startsWith(QStringLiteral("The image cannot be saved there: ")));
    QCOMPARE(messages_->Messages()[1].text,
             QStringLiteral("%1 is already there, with no map beside it (%2) to go on from; it is not replaced. "
                            "Choose another name.")
                 .arg(QString::fromStdString(taken.string()),
                      QString::fromStdString((out.Path() / "taken.img.map").string())));
    QCOMPARE(ReadWholeFile(taken), std::string("mine"));
    QVERIFY(bytesOf(copy) == bytesOf(floppy_->Path()));
    QVERIFY(!fs::exists(out.Path() / "evidence.img.map"));
}

QTEST_MAIN(SaveImageTest)
#include "SaveImageTest.moc"
