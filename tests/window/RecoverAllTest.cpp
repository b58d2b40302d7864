// Recover All through the window: the options dialog, the folder chooser
// answered in the user's place, the work on a worker thread with its
// progress dialog and Cancel, and the summary with Open Folder. The files
// written are compared with what `kestrine-cli recover --all` writes from
// the same image. And Cancel in the progress of a single Undelete.
#include "cli/ExitCodes.h"
#include "tests/cli/CliRun.h"
#include "tests/support/ForwardingService.h"
#include "tests/window/WindowTestSupport.h"
#include "window/DirectoryList.h"
#include "window/Form1.h"
#include "window/MessageBox.h"
#include "window/RecoverAllDialogs.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTime = "2024-03-05 14:00";

// Every file below `folder`, relative to it, with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = ReadWholeFile(entry.path());
    return files;
}

// A drive whose reads wait, once it is closed, until it is opened again:
// a slow card, held still while the test acts on the progress dialog.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool closed = false;
    void Close()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closed = true;
    }
    void Open()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            closed = false;
        }
        opened.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [this] { return !closed; });
    }
};

class GatedService final : public ForwardingService {
public:
    GatedService(std::unique_ptr<DiskService> inner, std::shared_ptr<Gate> gate)
        : ForwardingService(std::move(inner)), gate_(std::move(gate))
    {
    }
    bool DeviceIoControl(std::uint32_t controlCode, DIOC_REGISTERS& regs) override
    {
        gate_->Pass();
        return ForwardingService::DeviceIoControl(controlCode, regs);
    }

private:
    std::shared_ptr<Gate> gate_;
};

// Answers Recover All's dialogs: the options, then the folder.
struct Answers {
    explicit Answers(const fs::path& folder, bool below = false)
    {
        SetFolderDialogHook([folder](const QString&) { return QString::fromStdString(folder.string()); });
        below_ = below;
    }
    ~Answers()
    {
        SetFolderDialogHook({});
        SetOpenUrlHook({});
    }
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    // Runs `action`; the options dialog is answered, the summary's texts
    // kept, and Open Folder pressed in it.
    void Run(const std::function<void()>& action)
    {
        SetOpenUrlHook([this](const QUrl& url) { opened << url; });
        WhileModal(action, [this](QWidget* dialog) {
            if (dialog->objectName() == QStringLiteral("RecoverAllDialog")) {
                Control<QCheckBox>(dialog, "chkFoldersBelow")->setChecked(below_);
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            } else if (dialog->objectName() == QStringLiteral("RecoverAllReport")) {
                summary = Control<QLabel>(dialog, "lblSummary")->text();
                if (auto* details = dialog->findChild<QPlainTextEdit*>(QStringLiteral("txtDetails")))
                    details_ = details->toPlainText();
                QTest::mouseClick(Control<QPushButton>(dialog, "cmdOpenFolder"), Qt::LeftButton);
            }
        });
    }

    QString summary, details_;
    QList<QUrl> opened;

private:
    bool below_ = false;
};

} // namespace

class RecoverAllTest : public QObject, private FloppyFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void aFolderComesBackAsTheCommandLineWritesIt();
    void eachWayToRecoverAllRunsIt_data();
    void eachWayToRecoverAllRunsIt();
    void cancelStopsBeforeTheNextFile();
    void anUndeleteCancelledWhileGatheringSavesAndSaysNothing();
};

// A floppy: three recoverable deleted files (two of them "?EMO.TXT"), a
// live folder holding a deleted one, and a Lost one.
void RecoverAllTest::initTestCase()
{
    StartFloppy([&](FatImage& floppy) {
        PutFile(floppy, "/DRAFT.TXT", "draft", kTime);
        PutFile(floppy, "/MEMO.TXT", PatternContent(700, 1), kTime);
        PutFile(floppy, "/DEMO.TXT", PatternContent(1500, 2), kTime);
        PutFile(floppy, "/Letter to Anna.txt", PatternContent(3000, 3), kTime);
        PutFile(floppy, "/KEEP.TXT", "live", kTime);
        PutFolder(floppy, "/Letters", {{"Photo.jpg", PatternContent(5000, 4)}, {"Note.txt", "note"}}, kTime);
        floppy.Delete("/DRAFT.TXT");
        PutFile(floppy, "/TAKEN.TXT", "takes the draft's cluster", kTime);
        floppy.Delete("/MEMO.TXT").Delete("/DEMO.TXT").Delete("/Letter to Anna.txt");
        floppy.Delete("/Letters/Photo.jpg");
    });
}

void RecoverAllTest::aFolderComesBackAsTheCommandLineWritesIt()
{
    TempDir out;
    const fs::path byWindow = out.Path() / "window", byCli = out.Path() / "cli";
    // A name already taken in the folder is not replaced: the file gets " (2)".
    fs::create_directories(byWindow / "Letters");
    fs::create_directories(byCli / "Letters");
    for (const fs::path& folder : {byWindow, byCli})
        std::ofstream(folder / "Letters" / "Photo.jpg") << "already here";

    OpenedWindow w(*floppy_);
    Answers answers(byWindow, true);
    answers.Run([&] { QTest::mouseClick(Control<QToolButton>(w.form.get(), "cmdRecoverAll"), Qt::LeftButton); });
    const CliRun cli =
        RunCliCapture({"recover", "--all", "--recursive", "-o", byCli.string(), floppy_->Path().string()});
    QCOMPARE(cli.code, int{cli::kExitDamaged}); // Photo.jpg holds a pattern, not a JPEG

    const std::map<std::string, std::string> written = filesBelow(byWindow);
    QCOMPARE(written, filesBelow(byCli));
    QCOMPARE(written.at("Letters/Photo (2).jpg"), PatternContent(5000, 4));
    QCOMPARE(written.at("Letters/Photo.jpg"), std::string("already here"));
    QCOMPARE(written.at("?EMO (2).TXT").size(), std::size_t{1500});
    QCOMPARE(written.size(), std::size_t{5});
    QCOMPARE(answers.summary,
             QStringLiteral("4 recovered, 0 partially destroyed, 0 failed; 0 verified, 1 damaged, 3 unchecked"));
    QCOMPARE(answers.opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(byWindow.string()))});
    QVERIFY(messages_->Messages().empty());
    // The next Recover All, in this run or the next, starts in that folder.
    QString start;
    SetFolderDialogHook([&start](const QString& folder) -> std::optional<QString> {
        start = folder;
        return std::nullopt;
    });
    QVERIFY(!ChooseRecoverAllFolder(w.form.get()));
    QCOMPARE(start, QString::fromStdString(byWindow.string()));
}

void RecoverAllTest::eachWayToRecoverAllRunsIt_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("the key") << QStringLiteral("key");
    QTest::newRow("the context menu") << QStringLiteral("menu");
}

void RecoverAllTest::eachWayToRecoverAllRunsIt()
{
    QFETCH(QString, way);
    TempDir out;
    OpenedWindow w(*floppy_);
    Answers answers(out.Path()); // this folder only
    ClickRow(*w.list, "?EMO.TXT");
    answers.Run([&] {
        if (way == QStringLiteral("key")) {
            QTest::keyClick(w.list->ActiveView(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
            return;
        }
        w.form->mnuContextPopup();
        QAction* item = Control<QAction>(w.form.get(), "mnuRecoverAll");
        QVERIFY(item->isVisible());
        item->trigger();
    });
    QCOMPARE(answers.summary,
             QStringLiteral("3 recovered, 0 partially destroyed, 0 failed; 0 verified, 0 damaged, 3 unchecked"));
    QCOMPARE(filesBelow(out.Path()).size(), std::size_t{3});
}

// Once the progress dialog `name` is up: a click on Refresh (which the
// window must not take while the drive is busy), then Cancel, then the
// drive goes on. Returns whether the dialog was seen.
struct CancelWhenShown {
    CancelWhenShown(QWidget* form, const char* name, std::shared_ptr<Gate> gate)
    {
        QObject::connect(&watch, &QTimer::timeout, [this, form, name, gate] {
            auto* progress = form->findChild<QProgressDialog*>(QString::fromLatin1(name));
            if (progress == nullptr || !progress->isVisible() || seen)
                return;
            seen = true;
            QTest::mouseClick(Control<QToolButton>(form, "cmdRefresh"), Qt::LeftButton);
            QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
            gate->Open();
        });
        watch.start(10);
    }
    QTimer watch;
    bool seen = false;
};

void RecoverAllTest::cancelStopsBeforeTheNextFile()
{
    // The drive is held still from the first read of Recover All on, so the
    // progress dialog comes up; Cancel is pressed in it, then the drive goes on.
    auto gate = std::make_shared<Gate>();
    const DiskServiceOpener real = floppy_->Opener('C');
    OpenedWindow w(*floppy_, [real, gate]() -> std::unique_ptr<DiskService> {
        return std::make_unique<GatedService>(real(), gate);
    });
    DoubleClickRow(*w.list, "LETTERS");
    TempDir out;
    Answers answers(out.Path(), true);
    const CancelWhenShown cancel(w.form.get(), "RecoverAllProgress", gate);
    answers.Run([&] {
        QTimer::singleShot(0, [&] { gate->Close(); }); // once the options are answered: before the walk
        Control<QAction>(w.form.get(), "RecoverAll1")->trigger();
    });
    gate->Open();
    QVERIFY(cancel.seen);
    QVERIFY(answers.summary.endsWith(QStringLiteral("Cancelled after 0 of 1 files.")));
    QVERIFY(fs::is_empty(out.Path()));                         // no file begun, none left half written
    QCOMPARE(w.form->CurrentPath, std::string("\\LETTERS\\")); // Refresh was not taken
    QVERIFY(messages_->Messages().empty());
}

void RecoverAllTest::anUndeleteCancelledWhileGatheringSavesAndSaysNothing()
{
    auto gate = std::make_shared<Gate>();
    const DiskServiceOpener real = floppy_->Opener('C');
    OpenedWindow w(*floppy_, [real, gate]() -> std::unique_ptr<DiskService> {
        return std::make_unique<GatedService>(real(), gate);
    });
    TempDir out;
    SaveDialogAnswers answers;
    answers.Choose(out.Path() / "letter.txt");
    ClickRow(*w.list, "LETTER~1.TXT");
    const CancelWhenShown cancel(w.form.get(), "UndeleteProgress", gate);
    gate->Close();
    QTest::keyClick(w.list->ActiveView(), Qt::Key_Return);
    gate->Open();
    QVERIFY(cancel.seen);
    QVERIFY(answers.Offered().isEmpty()); // no Save dialog
    QVERIFY(messages_->Messages().empty());
    QVERIFY(fs::is_empty(out.Path()));
}

QTEST_MAIN(RecoverAllTest)
#include "RecoverAllTest.moc"
