// Start-up and the opening of a drive: the chooser and its filter, the one
// report of a drive that cannot be read (held back while the window is
// hidden, and given once it is shown) with the reason in the status bar and
// nothing left of the drive before, one volume open at a time, and the
// start drive opened before the window is first shown.
#include "platform/drives/SystemDrives.h"
#include "tests/support/ImageBytes.h"
#include "tests/support/PartitionedImage.h"
#include "tests/window/WindowTestSupport.h"
#include "window/DirectoryList.h"
#include "window/DriveChooser.h"
#include "window/Form1.h"
#include "window/MessageBox.h"
#include "window/Program.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <fstream>

using namespace kestrine;
using namespace kestrine::test;

namespace {

Drive drive(char letter, const std::string& backing, DriveType type, const std::string& label = {},
            std::uint64_t size = 0, bool accessible = true)
{
    return {letter, backing, type, label, size, accessible};
}

QString countPanel(const QObject* form) { return Control<QLabel>(form, "StatusBar1Panel0")->text(); }
bool enabled(const QObject* form, const char* button) { return Control<QToolButton>(form, button)->isEnabled(); }

// The kinds of drive that cannot be opened or listed, each made in `dir`
// with the reason the status bar gives for it. "a read fails while
// listing" is drive D of a good image whose reads fail from the third on.
enum class Broken { Missing, NotFat, Directory, ReadFails };

std::string brokenBacking(Broken kind, const TempDir& dir, const FatImage& good)
{
    switch (kind) {
    case Broken::Missing: return (dir.Path() / "gone.img").string();
    case Broken::NotFat: {
        const std::string zeros = (dir.Path() / "zeros.img").string();
        std::ofstream(zeros, std::ios::binary) << std::string(1440 * 1024, '\0');
        return zeros;
    }
    case Broken::Directory: return dir.Path().string();
    case Broken::ReadFails: break;
    }
    return good.Path().string();
}

void addBrokenRows()
{
    QTest::addColumn<Broken>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("backing missing") << Broken::Missing << QStringLiteral("No such file or directory");
    QTest::newRow("no FAT volume") << Broken::NotFat
                                   << QStringLiteral("not a FAT12/16/32 volume: bytes per sector is 0 (a power of "
                                                     "two from 512 to 4096 is needed)");
    QTest::newRow("a folder") << Broken::Directory << QStringLiteral("Is a directory");
    QTest::newRow("a read fails while listing") << Broken::ReadFails << QStringLiteral("Input/output error");
}
const EntryModel& rows(const QObject* form) { return *Control<DirectoryList>(form, "lstDir")->Model(); }

bool anyCaption(const EntryModel& model, const std::string& caption)
{
    for (const EntryRow& row : model.Rows())
        if (row.Caption == caption)
            return true;
    return false;
}

} // namespace

class DriveOpeningTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void theChooserOffersRemovableAndFixedDrivesInTableOrder();
    void theChooserReportsOnlyRealChangesAndOneVolumeIsOpenAtATime();
    void aPartitionedImageIsADrivePerPartition();
    void aDriveThatCannotBeListedIsReportedOnce_data();
    void aDriveThatCannotBeListedIsReportedOnce();
    void aFailureWhileTheWindowIsHiddenIsSilent();
    void aStartDriveThatFailsIsToldOnceTheWindowIsShown_data();
    void aStartDriveThatFailsIsToldOnceTheWindowIsShown();
    void anEmptyChooserOpensNothing();
    void theStartDriveIsOpenedBeforeTheWindowIsShown();
    void aFreshWindowHasOnlyRefreshViewsAndHelpToOffer();

private:
    std::unique_ptr<MessageRecorder> messages_;
    std::unique_ptr<FatImage> first_, second_;
};

void DriveOpeningTest::initTestCase()
{
    messages_ = std::make_unique<MessageRecorder>();
    first_ = std::make_unique<FatImage>(ClusterPerSectorFloppy("FIRST"));
    first_->Copy("/ONLYHERE.TXT", "first drive").Copy("/GONE.TXT", "deleted").Delete("/GONE.TXT");
    first_->MakeDir("/SUB").Copy("/SUB/OLD.TXT", "deleted below").Delete("/SUB/OLD.TXT");
    second_ = std::make_unique<FatImage>(ClusterPerSectorFloppy("SECOND"));
    second_->Copy("/OTHER.TXT", "second drive").Copy("/GONE.TXT", "deleted").Delete("/GONE.TXT");
}

void DriveOpeningTest::init() { messages_->Clear(); }

void DriveOpeningTest::theChooserOffersRemovableAndFixedDrivesInTableOrder()
{
    const std::uint64_t sevenAndAHalfGiB = 15ull * 512 * 1024 * 1024;
    InstallDriveTable(DriveTable(
        {
            drive('A', "/dev/fd0", DriveType::Removable),
            drive('C', "/images/disk.img", DriveType::Fixed, "DEMO", 8 * 1024 * 1024),
            drive('D', "/dev/sr0", DriveType::CdRom, "CDROM", 700'000'000),
            drive('E', "/dev/sdb1", DriveType::Removable, "PHOTOS", sevenAndAHalfGiB),
            drive('F', "/dev/nbd0", DriveType::Remote),
            drive('G', "/dev/ram0", DriveType::RamDisk),
            drive('H', "/dev/what", DriveType::Unknown),
            drive('I', "/dev/none", DriveType::NoRootDir),
            drive('J', "/dev/sdc1", DriveType::Fixed, "", 512 * 1024, false),
        },
        'E'));
    auto count = std::make_shared<ServiceCount>();
    TForm1 form(CountingOpener(DefaultDiskServiceOpener(), count));

    QCOMPARE(ChooserEntries(&form), Texts({
                                        "A:  /dev/fd0",
                                        "C:  [DEMO]  /images/disk.img  8.0 MB",
                                        "E:  [PHOTOS]  /dev/sdb1  7.5 GB",
                                        "J:  /dev/sdc1  512 KB  (no access)",
                                    }));
    // Filling and filtering keep the start drive and open nothing.
    QCOMPARE(Control<DriveChooser>(&form, "DriveCombo")->Drive(), 'E');
    QCOMPARE(count->opened, 0);
    QCOMPARE(PathPanel(&form), QString());
}

// `kestrine card.img`: the drive table is built as the program builds it,
// over a machine without block devices.
void DriveOpeningTest::aPartitionedImageIsADrivePerPartition()
{
    PartitionedImage card = MakeCard();
    card.Copy(1, "/ONTWO.TXT", "second partition").Copy(1, "/GONE.TXT", "deleted").Delete(1, "/GONE.TXT");
    TempDir noDevices;
    std::vector<std::string> warnings;
    InstallDriveTable(BuildSystemDriveTable({card.Path().string()}, warnings, {noDevices.Path(), noDevices.Path()}));
    QVERIFY(warnings.empty());
    TForm1 form;

    const QString image = QString::fromStdString(card.Path().string());
    QCOMPARE(ChooserEntries(&form), QStringList({
                                        QStringLiteral("C:  [ONE]  ") + image + QStringLiteral(" #1  FAT16  16 MB"),
                                        QStringLiteral("D:  [TWO]  ") + image + QStringLiteral(" #2  FAT32  40 MB"),
                                        QStringLiteral("E:  ") + image + QStringLiteral(" #3  ext2  4.0 MB"),
                                    }));

    // The FAT32 partition lists its own files; the ext2 one is refused
    // with the reason in the status bar (the hidden window shows no box).
    auto* chooser = Control<DriveChooser>(&form, "DriveCombo");
    chooser->setCurrentIndex(1);
    QVERIFY(anyCaption(rows(&form), "ONTWO.TXT"));
    QVERIFY(anyCaption(rows(&form), "?ONE.TXT"));
    chooser->setCurrentIndex(2);
    QCOMPARE(rows(&form).rowCount(), 0);
    QCOMPARE(PathPanel(&form), QStringLiteral("E:\\  partition 3 of ") + image +
                                   QStringLiteral(" holds ext2, not a FAT12/16/32 file system"));
    QVERIFY(messages_->Messages().empty());
    InstallDriveTable({});
}

void DriveOpeningTest::theChooserReportsOnlyRealChangesAndOneVolumeIsOpenAtATime()
{
    DriveTable both({drive('C', first_->Path().string(), DriveType::Fixed),
                     drive('D', second_->Path().string(), DriveType::Removable)});
    InstallDriveTable(both);
    auto count = std::make_shared<ServiceCount>();
    TForm1 form(CountingOpener(DefaultDiskServiceOpener(), count));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* chooser = Control<DriveChooser>(&form, "DriveCombo");

    chooser->setCurrentIndex(0); // already current: no change
    QCOMPARE(count->opened, 0);

    QTest::keyClick(chooser, Qt::Key_Down); // the user picks D
    QCOMPARE(chooser->Drive(), 'D');
    QCOMPARE(count->opened, 1);
    QCOMPARE(PathPanel(&form), QStringLiteral("D:\\"));
    QVERIFY(anyCaption(rows(&form), "OTHER.TXT"));

    // Refresh opens the same drive anew; the old volume is closed before
    // the new one is opened.
    QTest::mouseClick(Control<QToolButton>(&form, "cmdRefresh"), Qt::LeftButton);
    QCOMPARE(count->opened, 2);
    QCOMPARE(count->open, 1);
    QCOMPARE(count->mostOpen, 1);
    QVERIFY(anyCaption(rows(&form), "OTHER.TXT"));
    QVERIFY(messages_->Messages().empty());
}

void DriveOpeningTest::aDriveThatCannotBeListedIsReportedOnce_data() { addBrokenRows(); }

void DriveOpeningTest::aDriveThatCannotBeListedIsReportedOnce()
{
    QFETCH(Broken, kind);
    QFETCH(QString, reason);
    TempDir dir;
    const std::string backing = brokenBacking(kind, dir, *second_);
    InstallDriveTable(
        DriveTable({drive('C', first_->Path().string(), DriveType::Fixed), drive('D', backing, DriveType::Fixed)}));
    // Drive D's reads fail from the third on: the boot sector and the root
    // region are read, the FAT read for the deleted entry's condition fails.
    bool failing = false;
    auto calls = std::make_shared<std::vector<RecordedCall>>();
    TForm1 form([&]() -> std::unique_ptr<DiskService> {
        const DiskServiceOpener real = DefaultDiskServiceOpener();
        return failing ? RecordingOpener(real, calls, 3)() : real();
    });
    form.DriveComboChange();
    QVERIFY(anyCaption(rows(&form), "ONLYHERE.TXT"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // On drive C, in SUB with its deleted file picked: every command is offered.
    auto* list = Control<DirectoryList>(&form, "lstDir");
    DoubleClickRow(*list, "SUB");
    ClickRow(*list, "?LD.TXT");
    QCOMPARE(countPanel(&form), QStringLiteral("2 object(s), 1 deleted, 1 recoverable"));
    QVERIFY(enabled(&form, "cmdUp") && enabled(&form, "cmdProperties") && enabled(&form, "cmdUndelete"));

    failing = kind == Broken::ReadFails;
    auto* chooser = Control<DriveChooser>(&form, "DriveCombo");
    chooser->setCurrentIndex(1);

    const MessageRecorder::Message report{QString::fromLatin1(kNotReadyMessage), 0x41030};
    QCOMPARE(messages_->Messages(), std::vector<MessageRecorder::Message>{report});
    QCOMPARE(form.CurrentPath, std::string("\\"));
    QVERIFY(form.CurrentVolume != nullptr); // the volume was made; its listing failed
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(list->isVisible());

    // Nothing shown is of drive C any more: not its rows, its count, its
    // path, its commands or its chooser entry. The status bar says why D
    // could not be read.
    QVERIFY(!anyCaption(rows(&form), "ONLYHERE.TXT"));
    QVERIFY(!anyCaption(rows(&form), "?LD.TXT"));
    QCOMPARE(countPanel(&form), QStringLiteral("Unreadable"));
    QCOMPARE(PathPanel(&form), QStringLiteral("D:\\  ") + reason);
    QVERIFY(!enabled(&form, "cmdUp"));
    QVERIFY(!enabled(&form, "cmdProperties"));
    QVERIFY(!enabled(&form, "cmdUndelete"));
    form.mnuContextPopup();
    for (const QAction* item : Control<QMenu>(&form, "mnuContext")->actions())
        QVERIFY2(!item->isVisible(), qPrintable(item->objectName()));
    QCOMPARE(chooser->currentText(), DriveChooser::EntryText(*InstalledDriveTable().Find('D')));
    QCOMPARE(chooser->Drive(), 'D');
}

void DriveOpeningTest::aFailureWhileTheWindowIsHiddenIsSilent()
{
    TempDir dir;
    InstallDriveTable(DriveTable({drive('C', (dir.Path() / "gone.img").string(), DriveType::Fixed)}));
    TForm1 form;
    form.DriveComboChange();
    QVERIFY(messages_->Messages().empty());
    QCOMPARE(PathPanel(&form), QStringLiteral("C:\\  No such file or directory"));
    QCOMPARE(rows(&form).rowCount(), 0);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void DriveOpeningTest::aStartDriveThatFailsIsToldOnceTheWindowIsShown_data() { addBrokenRows(); }

// As the program starts: the forms are made and the start drive opened,
// with the window hidden; then the window is shown.
void DriveOpeningTest::aStartDriveThatFailsIsToldOnceTheWindowIsShown()
{
    QFETCH(Broken, kind);
    QFETCH(QString, reason);
    TempDir dir;
    DriveTable table({drive('C', brokenBacking(kind, dir, *second_), DriveType::Fixed)});
    InstallDriveTable(table);
    const DiskServiceOpener opener =
        kind == Broken::ReadFails
            ? RecordingOpener(DefaultDiskServiceOpener(), std::make_shared<std::vector<RecordedCall>>(), 3)
            : DefaultDiskServiceOpener();
    const Forms forms = StartForms(opener);
    TForm1* form = forms.Form1.get();

    // Not a word while hidden; the status bar already says it.
    QVERIFY(messages_->Messages().empty());
    QCOMPARE(countPanel(form), QStringLiteral("Unreadable"));
    QCOMPARE(PathPanel(form), QStringLiteral("C:\\  ") + reason);

    // Once on screen, the user is told, once.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QCoreApplication::processEvents();
    const MessageRecorder::Message report{QString::fromLatin1(kNotReadyMessage), 0x41030};
    QCOMPARE(messages_->Messages(), std::vector<MessageRecorder::Message>{report});
    form->hide();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QCoreApplication::processEvents();
    QCOMPARE(messages_->Messages().size(), std::size_t{1});
    QCOMPARE(countPanel(form), QStringLiteral("Unreadable"));
    QVERIFY(!enabled(form, "cmdUp") && !enabled(form, "cmdProperties") && !enabled(form, "cmdUndelete"));
}

void DriveOpeningTest::anEmptyChooserOpensNothing()
{
    InstallDriveTable(DriveTable({drive('D', "/dev/sr0", DriveType::CdRom)}));
    auto count = std::make_shared<ServiceCount>();
    TForm1 form(CountingOpener(DefaultDiskServiceOpener(), count));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(Control<DriveChooser>(&form, "DriveCombo")->count(), 0);

    QTest::mouseClick(Control<QToolButton>(&form, "cmdRefresh"), Qt::LeftButton);
    QCOMPARE(count->opened, 0);
    QVERIFY(messages_->Messages().empty());
    QCOMPARE(PathPanel(&form), QString());
    QCOMPARE(rows(&form).rowCount(), 0);
}

void DriveOpeningTest::theStartDriveIsOpenedBeforeTheWindowIsShown()
{
    TempDir dir;
    InstallDriveTable(DriveTable({drive('C', (dir.Path() / "gone.img").string(), DriveType::Fixed),
                                  drive('D', second_->Path().string(), DriveType::Fixed)},
                                 'D'));
    {
        const Forms forms = StartForms();
        QVERIFY(!forms.Form1->isVisible());
        QVERIFY(!forms.frmAbout->isVisible());
        QVERIFY(!forms.frmProperties->isVisible());
        QVERIFY(anyCaption(rows(forms.Form1.get()), "OTHER.TXT"));
        QCOMPARE(PathPanel(forms.Form1.get()), QStringLiteral("D:\\"));
    }
    // A start drive that cannot be read leaves an empty list and says
    // nothing yet but in the status bar.
    InstallDriveTable(DriveTable({drive('C', (dir.Path() / "gone.img").string(), DriveType::Fixed)}));
    const Forms forms = StartForms();
    QCOMPARE(rows(forms.Form1.get()).rowCount(), 0);
    QCOMPARE(PathPanel(forms.Form1.get()), QStringLiteral("C:\\  No such file or directory"));
    QVERIFY(messages_->Messages().empty());
}

void DriveOpeningTest::aFreshWindowHasOnlyRefreshViewsAndHelpToOffer()
{
    InstallDriveTable(DriveTable());
    TForm1 form;
    const std::pair<const char*, bool> buttons[] = {{"cmdUp", false},         {"cmdRefresh", true},
                                                    {"cmdProperties", false}, {"cmdUndelete", false},
                                                    {"cmdViews", true},       {"cmdHelp", true}};
    for (const auto& [name, enabled] : buttons)
        QVERIFY2(Control<QToolButton>(&form, name)->isEnabled() == enabled, name);
    QCOMPARE(Control<QLabel>(&form, "StatusBar1Panel0")->text(), QStringLiteral("0 files"));
    QCOMPARE(PathPanel(&form), QString());

    // The report style is checked, and the four styles are one radio group.
    auto* details = Control<QAction>(&form, "Details1");
    auto* large = Control<QAction>(&form, "LargeIcons1");
    QVERIFY(details->isChecked());
    QVERIFY(!Control<QAction>(&form, "mnuDeletedOnly")->isChecked());
    large->trigger();
    QVERIFY(large->isChecked());
    QVERIFY(!details->isChecked());
    QVERIFY(!Control<QAction>(&form, "mnuOpen")->isVisible());
    QCOMPARE(Control<QToolButton>(&form, "cmdViews")->menu(), Control<QMenu>(&form, "mnuView"));
    QCOMPARE(Control<QToolButton>(&form, "cmdHelp")->menu(), Control<QMenu>(&form, "mnuHelp"));
}

QTEST_MAIN(DriveOpeningTest)
#include "DriveOpeningTest.moc"
