// Start-up and the opening of a drive: the chooser and its filter, the one
// report of a drive that cannot be read (and none while the window is
// hidden), one volume open at a time, and the start drive opened before
// the window is first shown.
#include "tests/support/ImageBytes.h"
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

QStringList chooserEntries(const QObject* form)
{
    auto* chooser = Control<DriveChooser>(form, "DriveCombo");
    QStringList entries;
    for (int i = 0; i < chooser->count(); ++i)
        entries << chooser->itemText(i);
    return entries;
}

QString pathPanel(const QObject* form) { return Control<QLabel>(form, "StatusBar1Panel1")->text(); }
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
    void aDriveThatCannotBeListedIsReportedOnce_data();
    void aDriveThatCannotBeListedIsReportedOnce();
    void aFailureWhileTheWindowIsHiddenIsSilent();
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

    QCOMPARE(chooserEntries(&form), Texts({
                                        "A:  /dev/fd0",
                                        "C:  [DEMO]  /images/disk.img  8.0 MB",
                                        "E:  [PHOTOS]  /dev/sdb1  7.5 GB",
                                        "J:  /dev/sdc1  512 KB  (no access)",
                                    }));
    // Filling and filtering keep the start drive and open nothing.
    QCOMPARE(Control<DriveChooser>(&form, "DriveCombo")->Drive(), 'E');
    QCOMPARE(count->opened, 0);
    QCOMPARE(pathPanel(&form), QString());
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
    QCOMPARE(pathPanel(&form), QStringLiteral("D:\\"));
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

void DriveOpeningTest::aDriveThatCannotBeListedIsReportedOnce_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("backing missing") << 0;
    QTest::newRow("no FAT volume") << 1;
    QTest::newRow("a read fails while listing") << 2;
}

void DriveOpeningTest::aDriveThatCannotBeListedIsReportedOnce()
{
    QFETCH(int, kind);
    TempDir dir;
    std::string backing = second_->Path().string();
    if (kind == 0)
        backing = (dir.Path() / "gone.img").string();
    if (kind == 1) {
        backing = (dir.Path() / "zeros.img").string();
        std::ofstream(backing, std::ios::binary) << std::string(1440 * 1024, '\0');
    }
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

    failing = kind == 2;
    Control<DriveChooser>(&form, "DriveCombo")->setCurrentIndex(1);

    const MessageRecorder::Message report{QString::fromLatin1(kNotReadyMessage), 0x41030};
    QCOMPARE(messages_->Messages(), std::vector<MessageRecorder::Message>{report});
    QVERIFY(!anyCaption(rows(&form), "ONLYHERE.TXT"));
    QCOMPARE(pathPanel(&form), QStringLiteral("D:\\"));
    QCOMPARE(form.CurrentPath, std::string("\\"));
    QVERIFY(form.CurrentVolume != nullptr); // the volume was made; its listing failed
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(Control<DirectoryList>(&form, "lstDir")->isVisible());
}

void DriveOpeningTest::aFailureWhileTheWindowIsHiddenIsSilent()
{
    TempDir dir;
    InstallDriveTable(DriveTable({drive('C', (dir.Path() / "gone.img").string(), DriveType::Fixed)}));
    TForm1 form;
    form.DriveComboChange();
    QVERIFY(messages_->Messages().empty());
    QCOMPARE(pathPanel(&form), QStringLiteral("C:\\"));
    QCOMPARE(rows(&form).rowCount(), 0);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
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
    QCOMPARE(pathPanel(&form), QString());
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
        QCOMPARE(pathPanel(forms.Form1.get()), QStringLiteral("D:\\"));
    }
    // A start drive that cannot be read leaves an empty list and says nothing.
    InstallDriveTable(DriveTable({drive('C', (dir.Path() / "gone.img").string(), DriveType::Fixed)}));
    const Forms forms = StartForms();
    QCOMPARE(rows(forms.Form1.get()).rowCount(), 0);
    QCOMPARE(pathPanel(forms.Form1.get()), QStringLiteral("C:\\"));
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
    QCOMPARE(pathPanel(&form), QString());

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
