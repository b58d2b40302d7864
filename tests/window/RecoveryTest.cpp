// Recovering deleted files through the window: files written with mtools,
// deleted with mdel, recovered by the list's default action (double click,
// Enter, the Undelete button and menu item) with the Save dialog answered
// in the user's place, and compared byte for byte. Every message with its
// flags, the refusals, cancel, failed writes, and the examined drive never
// taken as the target.
#include "tests/support/HighWord.h"
#include "tests/support/ImageBytes.h"
#include "tests/support/Mounts.h"
#include "tests/support/ResourceLimit.h"
#include "tests/window/WindowTestSupport.h"
#include "volume/RecoveredFileWriter.h"
#include "window/DirectoryList.h"
#include "window/Form1.h"
#include "window/MessageBox.h"
#include "window/RecoverySaveDialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

using Messages = std::vector<MessageRecorder::Message>;

const MessageRecorder::Message kSuccess{QString::fromLatin1(kRecoveredMessage), MB_OK};
const MessageRecorder::Message kCannot{QString::fromLatin1(kCannotUndeleteMessage), MB_ICONINFORMATION};
const MessageRecorder::Message kPartiallyDestroyed{QString::fromLatin1(kPartiallyDestroyedMessage), MB_ICONINFORMATION};
const MessageRecorder::Message kWritingFailed{QString::fromLatin1(kWritingFailedMessage), MB_ICONERROR};

constexpr const char* kTime = "2024-03-05 14:00";

// The ways the user runs the default action on a row.
enum class Trigger { DoubleClick, Enter, UndeleteButton, UndeleteMenuItem };

struct Window : OpenedWindow {
    using OpenedWindow::OpenedWindow;

    void run(const std::string& caption, Trigger trigger = Trigger::DoubleClick) const
    {
        switch (trigger) {
        case Trigger::DoubleClick: DoubleClickRow(*list, caption); break;
        case Trigger::Enter:
            ClickRow(*list, caption);
            QTest::keyClick(list->ActiveView(), Qt::Key_Return);
            break;
        case Trigger::UndeleteButton:
            ClickRow(*list, caption);
            QTest::mouseClick(Control<QToolButton>(form.get(), "cmdUndelete"), Qt::LeftButton);
            break;
        case Trigger::UndeleteMenuItem:
            ClickRow(*list, caption);
            Control<QAction>(form.get(), "mnuUndelete")->trigger();
            break;
        }
    }
};

// The folder a file is gathered in before it is saved ($TMPDIR), while it lives.
struct TemporaryFolder {
    explicit TemporaryFolder(const fs::path& folder) : kept(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QByteArray::fromStdString(folder.string()));
    }
    ~TemporaryFolder()
    {
        if (kept.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", kept);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    QByteArray kept;
};

// One recovery through the window: the row run and how, the name the
// Save dialog offers, what is said, and the bytes saved.
struct ExpectedFile {
    std::string caption;
    Trigger trigger = Trigger::DoubleClick;
    std::string offered;
    Messages said;
    std::string content;
    std::uint32_t firstCluster = 0; // where the row must say the file began; 0 when the image does not fix it
};

// Writes and deletes an image's files, and says what each recovery gives,
// in the order they are run.
struct Scene {
    std::vector<ExpectedFile> (*make)(FatImage& image) = nullptr;
};

// Sizes B, B + 1 and several clusters, each run another way; and an empty
// file, which mtools gives no cluster: its entry is given the cluster of a
// one-byte file, as another system leaves it. The long name is offered, as
// the user knew the file.
std::vector<ExpectedFile> clusterSizes(FatImage& image)
{
    const std::uint32_t b = image.Mount()->BytesPerCluster();
    const struct {
        const char* path;
        ExpectedFile expected;
    } files[] = {
        {"/Exactly one cluster.bin",
         {"EXACTL~1.BIN", Trigger::DoubleClick, "Exactly one cluster.bin", {kSuccess}, PatternContent(b, 1)}},
        {"/One more byte.bin",
         {"ONEMOR~1.BIN", Trigger::Enter, "One more byte.bin", {kSuccess}, PatternContent(b + 1, 2)}},
        {"/Several.bin",
         {"SEVERAL.BIN", Trigger::UndeleteButton, "Several.bin", {kSuccess}, PatternContent(5 * b + 17, 3)}},
        {"/Empty.txt", {"EMPTY.TXT", Trigger::UndeleteMenuItem, "Empty.txt", {kSuccess}, ""}},
    };
    std::vector<ExpectedFile> expected;
    for (const auto& file : files) {
        image.Copy(file.path, file.expected.content.empty() ? std::string("x") : file.expected.content);
        expected.push_back(file.expected);
    }
    for (const auto& file : files)
        image.Delete(file.path);
    SetDeletedEntrySize(image, "EMPTY   TXT", 0);
    return expected;
}

// The diary fills the gap the deleted GAP.TMP left, then goes on after
// KEEP.TXT, which still lives: the recovery skips KEEP's clusters.
std::vector<ExpectedFile> aroundALiveFile(FatImage& image)
{
    const std::string diary = PatternContent(10 * 512 + 100, 7);
    image.Copy("/GAP.TMP", "one cluster").Copy("/KEEP.TXT", PatternContent(3 * 512, 8)).Delete("/GAP.TMP");
    image.Copy("/Diary.txt", diary).Delete("/Diary.txt");
    return {{"DIARY.TXT", Trigger::DoubleClick, "Diary.txt", {kSuccess}, diary}};
}

// A live file fills all but the last three data clusters; the deleted tail
// file lay in exactly those.
std::vector<ExpectedFile> lastThreeClusters(FatImage& image)
{
    const std::uint32_t clusters = image.Mount()->ClusterCount();
    const std::string tail = PatternContent(3 * 512 - 5, 9);
    image.Copy("/FILLER.BIN", PatternContent((clusters - 3) * 512, 4)).Copy("/TAIL.BIN", tail).Delete("/TAIL.BIN");
    return {{"?AIL.BIN", Trigger::DoubleClick, "?AIL.BIN", {kSuccess}, tail, clusters - 1}};
}

// ONE.BIN lay in the second-last cluster; its entry claims two clusters,
// but the last one holds a live file: the search runs off the end of the
// volume with one cluster in hand. That is said first, before the dialog;
// the file still gets its full size.
std::vector<ExpectedFile> partiallyDestroyed(FatImage& image)
{
    const std::uint32_t clusters = image.Mount()->ClusterCount();
    const std::string one = PatternContent(512, 5);
    image.Copy("/FILLER.BIN", PatternContent((clusters - 2) * 512, 4)).Copy("/ONE.BIN", one).Copy("/LAST.BIN", "last");
    image.Delete("/ONE.BIN");
    SetDeletedEntrySize(image, "ONE     BIN", 1024);
    return {
        {"?NE.BIN", Trigger::DoubleClick, "?NE.BIN", {kPartiallyDestroyed, kSuccess}, one + std::string(512, '\0')}};
}

} // namespace

Q_DECLARE_METATYPE(Scene)

class RecoveryTest : public QObject, private FloppyFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void deletedFilesComeBackByteForByte_data();
    void deletedFilesComeBackByteForByte();
    void rowsThatCannotBeUndeletedAreRefused_data();
    void rowsThatCannotBeUndeletedAreRefused();
    void aSizeLargerThanTheVolumeIsRefusedWithItsReason();
    void noTemporaryFileIsOutOfMemory();
    void aWriteThatFailsIsWritingFailed_data();
    void aWriteThatFailsIsWritingFailed();
    void cancelWritesNothingAndSaysNothing();
    void theExaminedImageIsRefusedAndTheDialogOfferedAgain();
    void aFolderOnTheExaminedDeviceIsRefusedAndTheDialogOfferedAgain();
    void aFuseMountOfTheExaminedImageIsRefused();
    void anotherDriveOfTheWindowIsNotReplaced();
    void onAFatStickTheNameFitsTheStick();
    void aReadFailureEndsTheRecoveryBeforeTheDialog();
    void theDialogSavesAndAsksBeforeReplacing();
    void theRealDialogOffersTheNameAndSavesWhereTheUserChose();
    void theStatusBarShowsWhereTheFileWent();
    void theSaveFolderIsKeptForTheNextRun();

private:
    std::string letter_, memo_;
};

// A floppy with a live file, a deleted folder, a deleted file whose cluster
// was taken again (Lost), and two recoverable deleted files.
void RecoveryTest::initTestCase()
{
    StartFloppy([&](FatImage& floppy) {
        letter_ = PatternContent(1300, 1);
        memo_ = "a memo with a short name only";
        PutFile(floppy, "/Readme.txt", "alive", kTime);
        PutFolder(floppy, "/OLDDIR", {{"LIST.TXT", "list"}}, kTime);
        PutFile(floppy, "/MEMO.TXT", memo_, kTime);
        PutLostDraft(floppy, kTime);
        PutFile(floppy, "/Letter to Anna.txt", letter_, kTime);
        floppy.DeleteTree("/OLDDIR");
        floppy.Delete("/Letter to Anna.txt");
        floppy.Delete("/MEMO.TXT");
    });
}

void RecoveryTest::init() { messages_->Clear(); }

void RecoveryTest::deletedFilesComeBackByteForByte_data()
{
    QTest::addColumn<FatImageOptions>("options");
    QTest::addColumn<Scene>("scene");
    for (const FatImageOptions& variant : kFatVariants)
        QTest::newRow(VariantName(variant).c_str()) << variant << Scene{clusterSizes};
    QTest::newRow("a fragmented file around a live one") << ClusterPerSectorFloppy() << Scene{aroundALiveFile};
    QTest::newRow("the last three clusters of the volume") << ClusterPerSectorFloppy() << Scene{lastThreeClusters};
    QTest::newRow("partially destroyed at the end of the volume")
        << ClusterPerSectorFloppy() << Scene{partiallyDestroyed};
}

void RecoveryTest::deletedFilesComeBackByteForByte()
{
    QFETCH(FatImageOptions, options);
    QFETCH(Scene, scene);
    FatImage image(options);
    const std::vector<ExpectedFile> files = scene.make(image);

    Window w(image);
    TempDir out;
    SaveDialogAnswers answers;
    QStringList offered;
    for (const ExpectedFile& file : files) {
        if (file.firstCluster != 0)
            QCOMPARE(w.list->Model()->Row(RowOf(*w.list->Model(), file.caption)).Data.FirstCluster, file.firstCluster);
        const fs::path target = out.Path() / ("saved-" + file.caption);
        answers.Choose(target);
        w.run(file.caption, file.trigger);
        QCOMPARE(messages_->Messages(), file.said);
        QVERIFY2(fs::exists(target), file.caption.c_str());
        QCOMPARE(ReadWholeFile(target), file.content);
        messages_->Clear();
        offered << QString::fromStdString(file.offered);
    }
    QCOMPARE(answers.Offered(), offered);
}

void RecoveryTest::rowsThatCannotBeUndeletedAreRefused_data()
{
    QTest::addColumn<QString>("caption");
    QTest::newRow("live file") << QStringLiteral("README.TXT");
    QTest::newRow("deleted directory") << QStringLiteral("?LDDIR");
    QTest::newRow("deleted file, Lost") << QStringLiteral("?RAFT.TXT");
}

void RecoveryTest::rowsThatCannotBeUndeletedAreRefused()
{
    QFETCH(QString, caption);
    Window w(*floppy_);
    SaveDialogAnswers answers;
    const QStringList before = RowLines(*w.list->Model());
    w.run(caption.toStdString());
    QCOMPARE(messages_->Messages(), Messages{kCannot});
    QVERIFY(answers.Offered().isEmpty());
    QCOMPARE(RowLines(*w.list->Model()), before);
    QCOMPARE(w.form->CurrentPath, std::string("\\"));
}

void RecoveryTest::aSizeLargerThanTheVolumeIsRefusedWithItsReason()
{
    // A damaged entry's size of 3,000,000,000 bytes on a floppy: nothing is
    // gathered, no dialog is offered, and no file of zeros is written.
    FatImage image({12, 1440, 512, 1, "TEST"});
    image.Copy("/HUGE.BIN", PatternContent(700, 6)).Delete("/HUGE.BIN");
    SetDeletedEntrySize(image, "HUGE    BIN", 3'000'000'000u);

    Window w(image);
    TempDir out;
    SaveDialogAnswers answers;
    answers.Choose(out.Path() / "huge.bin");
    w.run("?UGE.BIN");
    QCOMPARE(messages_->Messages(),
             (Messages{{QString::fromLatin1(kCannotUndeleteMessage) +
                            QStringLiteral("\nits size is larger than the volume (3000000000 bytes; its clusters "
                                           "hold 1457664)"),
                        MB_ICONERROR}}));
    QVERIFY(answers.Offered().isEmpty());
    QVERIFY(fs::is_empty(out.Path()));
}

void RecoveryTest::noTemporaryFileIsOutOfMemory()
{
    // The clusters are gathered into a temporary file before the Save
    // dialog; where none can be made, there is nothing to hold them.
    TempDir out;
    const TemporaryFolder missing(out.Path() / "no such folder");
    Window w(*floppy_);
    SaveDialogAnswers answers;
    answers.Choose(out.Path() / "letter.txt");
    w.run("LETTER~1.TXT");
    QCOMPARE(messages_->Messages(), (Messages{{QString::fromLatin1(kOutOfMemoryMessage), MB_ICONERROR}}));
    QVERIFY(answers.Offered().isEmpty()); // no dialog
    QVERIFY(fs::is_empty(out.Path()));
}

void RecoveryTest::aWriteThatFailsIsWritingFailed_data()
{
    QTest::addColumn<bool>("missingFolder");
    QTest::newRow("a folder that does not exist") << true;
    QTest::newRow("a write cut short") << false;
}

void RecoveryTest::aWriteThatFailsIsWritingFailed()
{
    QFETCH(bool, missingFolder);
    Window w(*floppy_);
    TempDir out;
    const fs::path target = missingFolder ? out.Path() / "no such folder" / "letter.txt" : out.Path() / "letter.txt";
    ClickRow(*w.list, "LETTER~1.TXT");
    {
        // A file-size limit below the letter's size, set once the file is
        // gathered, fails the write part way, as a full disk would.
        std::optional<ResourceLimit> limit;
        SetSaveDialogHook([&](const QString&) -> std::optional<QString> {
            if (!missingFolder)
                limit.emplace(RLIMIT_FSIZE, 512);
            return QString::fromStdString(target.string());
        });
        QTest::keyClick(w.list->ActiveView(), Qt::Key_Return);
        SetSaveDialogHook({});
    }
    QCOMPARE(messages_->Messages(), Messages{kWritingFailed});
    QVERIFY(fs::is_empty(out.Path())); // nothing half written is left behind
}

void RecoveryTest::cancelWritesNothingAndSaysNothing()
{
    Window w(*floppy_);
    TempDir out;
    SaveDialogAnswers answers;
    answers.Cancel();
    w.run("LETTER~1.TXT");
    QCOMPARE(answers.Offered(), Texts({"Letter to Anna.txt"}));
    QVERIFY(messages_->Messages().empty());
    QVERIFY(fs::is_empty(out.Path()));
}

void RecoveryTest::theExaminedImageIsRefusedAndTheDialogOfferedAgain()
{
    FatImage image({12, 1440, 512, 1, "TEST"});
    image.Copy("/GONE.TXT", "gone").Delete("/GONE.TXT");
    const std::vector<std::uint8_t> before = image.Bytes();
    Window w(image);
    TempDir out;
    SaveDialogAnswers answers;
    answers.Choose(image.Path()).Choose(out.Path() / "gone.txt");
    w.run("?ONE.TXT");
    QCOMPARE(messages_->Messages(),
             (Messages{{QString::fromLatin1(kOverExaminedDriveMessage), MB_ICONERROR}, kSuccess}));
    QCOMPARE(answers.Offered(), Texts({"?ONE.TXT", "?ONE.TXT"}));
    QVERIFY(image.Bytes() == before);
    QCOMPARE(ReadWholeFile(out.Path() / "gone.txt"), std::string("gone"));
}

void RecoveryTest::aFolderOnTheExaminedDeviceIsRefusedAndTheDialogOfferedAgain()
{
    // The mount table handed to the window says that the folder's file
    // system is mounted from the examined image, as a FUSE FAT driver
    // mounts one; the user then cancels. (The same on a real FUSE mount:
    // aFuseMountOfTheExaminedImageIsRefused.)
    Window w(*floppy_);
    TempDir onDevice, table;
    struct stat st {};
    QCOMPARE(::stat(onDevice.Path().c_str(), &st), 0);
    // The file is gathered in a temporary folder, which the guard judges
    // too: it must be on another file system than the one said to be the
    // examined image's.
    struct stat shm {};
    if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == st.st_dev)
        QSKIP("no temporary folder on a file system of its own (/dev/shm)");
    const TemporaryFolder elsewhere("/dev/shm");
    std::ofstream(table.Path() / "mountinfo")
        << "9001 1 " << major(st.st_dev) << ":" << minor(st.st_dev) << " / /media/stick rw,relatime - fuse "
        << floppy_->Path().string() << " rw\n";
    w.form->SaveGuardRoots.mountInfo = table.Path() / "mountinfo";
    SaveDialogAnswers answers;
    answers.Choose(onDevice.Path() / "memo.txt").Cancel();
    w.run("?EMO.TXT", Trigger::UndeleteButton);

    QCOMPARE(messages_->Messages(), (Messages{{QString::fromLatin1(kOnExaminedDeviceMessage), MB_ICONERROR}}));
    QCOMPARE(answers.Offered(), Texts({"?EMO.TXT", "?EMO.TXT"}));
    QVERIFY(fs::is_empty(onDevice.Path()));
}

void RecoveryTest::aFuseMountOfTheExaminedImageIsRefused()
{
    if (const std::string why = FuseFatUnavailable(); !why.empty())
        QSKIP(why.c_str());
    FatImage image(ClusterPerSectorFloppy());
    image.Copy("/GONE.TXT", "gone").Delete("/GONE.TXT");
    const std::vector<std::uint8_t> before = image.Bytes();
    TempDir dir, elsewhere;
    const Mounted mount(Mounted::Kind::FuseFat, image.Path().string(), dir.Path() / "mnt");
    Window w(image);
    SaveDialogAnswers answers;
    answers.Choose(mount.At() / "gone.txt").Choose(elsewhere.Path() / "gone.txt");
    w.run("?ONE.TXT");
    QCOMPARE(messages_->Messages(),
             (Messages{{QString::fromLatin1(kOnExaminedDeviceMessage), MB_ICONERROR}, kSuccess}));
    QVERIFY(!fs::exists(mount.At() / "gone.txt"));
    QCOMPARE(ReadWholeFile(elsewhere.Path() / "gone.txt"), std::string("gone"));
    QVERIFY(image.Bytes() == before);
}

void RecoveryTest::anotherDriveOfTheWindowIsNotReplaced()
{
    // kestrine a.img b.img: a file recovered from a.img is not saved as b.img.
    FatImage other;
    const std::vector<std::uint8_t> before = other.Bytes();
    Window w(*floppy_);
    Drive c, d;
    c.Letter = 'C';
    c.Backing = floppy_->Path().string();
    c.Named = true;
    d.Letter = 'D';
    d.Backing = other.Path().string();
    d.Named = true;
    InstallDriveTable(DriveTable({c, d}, 'C'));
    TempDir out;
    SaveDialogAnswers answers;
    answers.Choose(other.Path()).Choose(out.Path() / "memo.txt");
    w.run("?EMO.TXT");
    QCOMPARE(messages_->Messages(),
             (Messages{{QString::fromLatin1(kOverExaminedDriveMessage), MB_ICONERROR}, kSuccess}));
    QVERIFY(other.Bytes() == before);
    QCOMPARE(ReadWholeFile(out.Path() / "memo.txt"), memo_);
}

void RecoveryTest::onAFatStickTheNameFitsTheStick()
{
    if (const std::string why = FuseFatUnavailable(); !why.empty())
        QSKIP(why.c_str());
    FatImage stickImage({16, 16384, 512, 4, "STICK"});
    TempDir dir, home;
    const Mounted stick(Mounted::Kind::FuseFat, stickImage.Path().string(), dir.Path() / "stick");
    Window w(*floppy_);
    auto* dialog = Control<QFileDialog>(w.form.get(), "SaveDialog1");
    SaveDialogAnswers answers;

    // The dialog opens at home: "?EMO.TXT" is offered; the user keeps the
    // name but picks the stick, where it is saved as "_EMO.TXT".
    dialog->setDirectory(QString::fromStdString(home.Path().string()));
    answers.Choose(stick.At() / "?EMO.TXT");
    w.run("?EMO.TXT");
    QCOMPARE(ReadWholeFile(stick.At() / "_EMO.TXT"), memo_);

    // Now the dialog opens on the stick, and offers the name it can hold.
    // (fusefat does not empty a file opened with O_TRUNC: made anew.)
    const auto older = [&] {
        fs::remove(stick.At() / "_EMO.TXT");
        std::ofstream(stick.At() / "_EMO.TXT") << "older";
    };
    older();
    answers.Choose(stick.At() / "_EMO.TXT"); // the dialog asked before replacing it
    w.run("?EMO.TXT");
    QCOMPARE(ReadWholeFile(stick.At() / "_EMO.TXT"), memo_);

    // From home again, the kept name fitted for the stick is taken: nothing
    // is replaced, the dialog offers that name again (and would ask).
    older();
    dialog->setDirectory(QString::fromStdString(home.Path().string()));
    answers.Choose(stick.At() / "?EMO.TXT").Cancel();
    w.run("?EMO.TXT");
    QCOMPARE(ReadWholeFile(stick.At() / "_EMO.TXT"), std::string("older"));

    QCOMPARE(answers.Offered(), Texts({"?EMO.TXT", "_EMO.TXT", "?EMO.TXT", "_EMO.TXT"}));
    QCOMPARE(messages_->Messages(), (Messages{kSuccess, kSuccess}));
}

void RecoveryTest::aReadFailureEndsTheRecoveryBeforeTheDialog()
{
    // The drive's reads fail from the first one after the root is listed.
    int failFrom = 0;
    auto calls = std::make_shared<std::vector<RecordedCall>>();
    const DiskServiceOpener real = floppy_->Opener('C');
    Window w(*floppy_, [&]() -> std::unique_ptr<DiskService> {
        calls->clear();
        return RecordingOpener(real, calls, failFrom)();
    });
    failFrom = static_cast<int>(calls->size()) + 1;
    w.form->DriveComboChange();
    TempDir out;
    SaveDialogAnswers answers;
    answers.Choose(out.Path() / "letter.txt");
    w.run("LETTER~1.TXT");
    QCOMPARE(messages_->Messages(), (Messages{{QStringLiteral("Error reading disk."), MB_ICONERROR}}));
    QVERIFY(answers.Offered().isEmpty());
    QVERIFY(fs::is_empty(out.Path()));
}

void RecoveryTest::theDialogSavesAndAsksBeforeReplacing()
{
    Window w(*floppy_);
    auto* dialog = Control<QFileDialog>(w.form.get(), "SaveDialog1");
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));

    // Once the user has agreed to replace a file, it is replaced.
    TempDir out;
    const fs::path existing = out.Path() / "letter.txt";
    std::ofstream(existing) << std::string(5000, 'x');
    SaveDialogAnswers answers;
    answers.Choose(existing);
    w.run("LETTER~1.TXT");
    QCOMPARE(messages_->Messages(), Messages{kSuccess});
    QCOMPARE(ReadWholeFile(existing), letter_);
}

void RecoveryTest::theRealDialogOffersTheNameAndSavesWhereTheUserChose()
{
    Window w(*floppy_);
    TempDir out;
    SetSaveDialogHook({}); // the dialog itself, not an answer in its place
    QString offered;
    const int shown = WhileModal([&] { w.run("LETTER~1.TXT"); },
                                 [&](QWidget* shownDialog) {
                                     auto* dialog = qobject_cast<QFileDialog*>(shownDialog);
                                     QVERIFY(dialog != nullptr);
                                     auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                     QVERIFY(name != nullptr);
                                     offered = name->text();
                                     dialog->setDirectory(QString::fromStdString(out.Path().string()));
                                     QTest::keyClick(name, Qt::Key_Return); // the user saves
                                 });
    SetSaveDialogHook([](const QString&) -> std::optional<QString> { return std::nullopt; });
    QCOMPARE(shown, 1);
    QCOMPARE(offered, QStringLiteral("Letter to Anna.txt"));
    QCOMPARE(messages_->Messages(), Messages{kSuccess});
    QCOMPARE(ReadWholeFile(out.Path() / "Letter to Anna.txt"), letter_);
}

void RecoveryTest::theStatusBarShowsWhereTheFileWent()
{
    Window w(*floppy_);
    auto* panel = Control<QLabel>(w.form.get(), "StatusBar1Panel1");
    auto* shownFor = Control<QTimer>(w.form.get(), "SavedPathShown");
    TempDir out;
    SaveDialogAnswers answers;
    answers.Choose(out.Path() / "letter.txt").Cancel();
    w.run("LETTER~1.TXT");
    QCOMPARE(messages_->Messages(), Messages{kSuccess});
    QCOMPARE(panel->text(), QStringLiteral("Saved to ") + QString::fromStdString((out.Path() / "letter.txt").string()) +
                                QStringLiteral(" \u2014 unchecked"));
    QVERIFY(shownFor->isActive()); // for a while only

    // A cancelled recovery leaves it; the next listing gives the panel back to the path.
    w.run("?EMO.TXT");
    QVERIFY(panel->text().startsWith(QStringLiteral("Saved to ")));
    QTest::mouseClick(Control<QToolButton>(w.form.get(), "cmdRefresh"), Qt::LeftButton);
    QCOMPARE(panel->text(), QStringLiteral("C:\\"));
    QVERIFY(!shownFor->isActive());
}

void RecoveryTest::theSaveFolderIsKeptForTheNextRun()
{
    const auto startFolder = [](const Window& w) {
        return Control<RecoverySaveDialog>(w.form.get(), "SaveDialog1")->StartFolder().toStdString();
    };
    auto out = std::make_unique<TempDir>();
    {
        Window w(*floppy_);
        SaveDialogAnswers answers;
        answers.Choose(out->Path() / "letter.txt");
        w.run("LETTER~1.TXT");
        QCOMPARE(messages_->Messages(), Messages{kSuccess});
    }
    {
        // The next run opens where the file was saved, and offers the name there.
        Window w(*floppy_);
        QCOMPARE(startFolder(w), out->Path().string());
        SaveDialogAnswers answers;
        w.run("?EMO.TXT"); // cancelled
        QCOMPARE(answers.Offered(), Texts({"?EMO.TXT"}));
    }
    // A kept folder that is gone is not offered.
    const std::string gone = out->Path().string();
    out.reset();
    const Window w(*floppy_);
    QVERIFY(startFolder(w) != gone);
    QVERIFY(fs::is_directory(startFolder(w)));
}

QTEST_MAIN(RecoveryTest)
#include "RecoveryTest.moc"
