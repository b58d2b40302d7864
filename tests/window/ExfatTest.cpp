// The window over real exFAT volumes, filled through exfat-fuse: walking
// down and back up though exFAT keeps no "." and ".." entries (a parent row
// stands in for them), a deleted folder opened and left, deleted files
// recovered byte for byte, an entry set that fails its checks and a size
// above 4 GiB in the tool tip and the Properties dialog, and the drive
// chooser offering an exFAT partition of a partitioned card.
#include "platform/drives/SystemDrives.h"
#include "tests/support/ExfatBytes.h"
#include "tests/support/ExfatImage.h"
#include "tests/support/Mounts.h"
#include "tests/support/PartitionedImage.h"
#include "tests/window/WindowTestSupport.h"
#include "window/DirectoryList.h"
#include "window/DriveChooser.h"
#include "window/Form1.h"
#include "window/Images.h"
#include "window/MessageBox.h"
#include "window/Properties.h"
#include "window/RecoverAllDialogs.h"
#include "window/RowToolTip.h"
#include "window/TabStopLabel.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <fstream>

namespace fs = std::filesystem;
using namespace kestrine;
using namespace kestrine::test;

namespace {

constexpr std::uint64_t kBig = 5ull << 30; // 5 GiB

// The bytes of `from` written over `to` from byte `offset` on.
void writeOver(const fs::path& to, std::uint64_t offset, const fs::path& from)
{
    const std::string bytes = ReadWholeFile(from);
    std::fstream out(to, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write over " + to.string());
}

struct Window : OpenedWindow {
    explicit Window(const fs::path& image) : OpenedWindow(image), up(Control<QToolButton>(form.get(), "cmdUp")) {}
    QString panel() const { return PathPanel(form.get()); }
    QString count() const { return Control<QLabel>(form.get(), "StatusBar1Panel0")->text(); }
    QStringList rows() const { return RowLines(*list->Model()); }
    const EntryRow& row(const std::string& caption) const { return list->Model()->Row(RowOf(*list->Model(), caption)); }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) const
    {
        QTest::keyClick(list->ActiveView(), static_cast<Qt::Key>(key), modifiers);
    }
    QToolButton* up;
};

} // namespace

class ExfatTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { messages_.Clear(); }
    void walksDownAndBackUpThroughTheParentRow();
    void opensADeletedFolderAndLeavesIt();
    void recoversDeletedFilesByteForByte();
    void recoversAllOfADeletedFolder();
    void saysWhatASetsChecksFoundAndSizesAbove4GiB();
    void theChooserOffersAnExfatPartition();

private:
    MessageRecorder messages_;
    TempDir dir_;
    fs::path image_;
    std::string gone_ = PatternContent(100000, 7);
    std::string old_ = PatternContent(5000, 8);
    std::string part_ = PatternContent(3 * 4096, 9);
};

// Docs holds keep.txt, Inner (with note.txt) and the deleted gone.bin; Old
// is a deleted folder that held old.txt; Café has a name beyond ASCII;
// broken.txt's set fails its checksum; big.bin's set says 5 GiB (on a
// sparse image of 6 GiB, where its first cluster is its own); the deleted
// part.bin's second cluster is in use again.
void ExfatTest::initTestCase()
{
    if (const std::string why = ExfatFillUnavailable(); !why.empty())
        QSKIP(why.c_str());
    image_ = dir_.Path() / "card.img";
    MakeExfatImage(image_, ExfatImageOptions{6ull << 20, 512, 4096, "CARD"});
    FillExfat(image_, 512, [&](const fs::path& root) {
        fs::create_directories(root / "Docs" / "Inner");
        WriteFile(root / "Docs" / "keep.txt", "kept");
        WriteFile(root / "Docs" / "Inner" / "note.txt", "note");
        WriteFile(root / "Docs" / "gone.bin", gone_);
        fs::create_directories(root / "Old");
        WriteFile(root / "Old" / "old.txt", old_);
        fs::create_directories(root / "Café");
        WriteFile(root / "Café" / "a.txt", "a");
        WriteFile(root / "broken.txt", "broken");
        WriteFile(root / "part.bin", part_); // before big.bin, whose 5 GiB run is marked in use below
        WriteFile(root / "big.bin", "big");
    });
    FillExfat(image_, 512, [&](const fs::path& root) {
        fs::remove(root / "Docs" / "gone.bin");
        fs::remove_all(root / "Old");
        fs::remove(root / "part.bin");
    });
    ExfatBytes raw(image_);
    raw.BreakSetChecksum("/broken.txt");
    raw.SetDataLength("/big.bin", kBig);
    const std::uint32_t bigFirst = raw.Find("/big.bin").firstCluster;
    raw.SetAllocated(bigFirst, static_cast<std::uint32_t>(kBig / raw.ClusterBytes()), true);
    raw.SetAllocated(raw.Clusters("/part.bin").at(1), true);
}

void ExfatTest::walksDownAndBackUpThroughTheParentRow()
{
    Window w(image_);
    const QStringList root = w.rows();
    QVERIFY(!root.isEmpty());
    QVERIFY(!root[0].startsWith(QStringLiteral("1| ..|"))); // the root has no parent row
    QVERIFY(!w.up->isEnabled());
    // The one name stands in the Short Name column, which takes the empty
    // Name column's room.
    const auto* report = Control<QTreeView>(w.form.get(), "lstDirReport");
    QVERIFY(report->columnWidth(EntryModel::ShortName) > 4 * report->columnWidth(EntryModel::Name));
    const QString docsCluster = QString::fromStdString(w.row("Docs").ClusterText);

    DoubleClickRow(*w.list, "Docs");
    QCOMPARE(w.form->CurrentPath, std::string("\\Docs\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\Docs\\"));
    QVERIFY(w.up->isEnabled());
    const QStringList docs = w.rows();
    QCOMPARE(docs.size(), 4);
    // The parent row names the root's own cluster, as FAT's ".." names its parent.
    QVERIFY(docs[0].startsWith(QStringLiteral("1| ..|||%1|").arg(w.form->CurrentVolume->RootCluster())));
    QVERIFY(docs[1].startsWith(QStringLiteral("1|Inner|")));
    QVERIFY(docs[2].startsWith(QStringLiteral("2|gone.bin||98KB|")));
    QVERIFY(docs[2].endsWith(QStringLiteral("|Recoverable")));
    QVERIFY(docs[3].startsWith(QStringLiteral("0|keep.txt||1KB|")));
    QCOMPARE(w.count(), QStringLiteral("4 object(s), 1 deleted, 1 recoverable"));

    ClickRow(*w.list, "Inner");
    w.key(Qt::Key_Return);
    QCOMPARE(w.panel(), QStringLiteral("C:\\Docs\\Inner\\"));
    const QStringList inner = w.rows();
    QCOMPARE(inner.size(), 2);
    QVERIFY(inner[0].startsWith(QStringLiteral("1| ..|||") + docsCluster + QLatin1Char('|')));
    QVERIFY(inner[1].startsWith(QStringLiteral("0|note.txt||1KB|")));

    // Out by Backspace, then by the parent row: the listings of the way in.
    w.key(Qt::Key_Backspace);
    QCOMPARE(w.panel(), QStringLiteral("C:\\Docs\\"));
    QCOMPARE(w.rows(), docs);
    DoubleClickRow(*w.list, " ..");
    QCOMPARE(w.form->CurrentPath, std::string("\\"));
    QCOMPARE(w.panel(), QStringLiteral("C:\\"));
    QCOMPARE(w.rows(), root);
    QVERIFY(!w.up->isEnabled());

    // Two levels down and out by Up twice.
    DoubleClickRow(*w.list, "Docs");
    DoubleClickRow(*w.list, "Inner");
    QCOMPARE(w.rows(), inner);
    QTest::mouseClick(w.up, Qt::LeftButton);
    QCOMPARE(w.rows(), docs);
    QTest::mouseClick(w.up, Qt::LeftButton);
    QCOMPARE(w.rows(), root);
    QCOMPARE(w.panel(), QStringLiteral("C:\\"));

    // A name beyond ASCII is shown as written, in the list and in the path.
    DoubleClickRow(*w.list, "Café");
    QCOMPARE(w.panel(), QStringLiteral("C:\\Café\\"));
    QCOMPARE(w.rows().size(), 2);
    QVERIFY(w.rows()[1].startsWith(QStringLiteral("0|a.txt|")));
    QVERIFY(messages_.Messages().empty());
}

void ExfatTest::opensADeletedFolderAndLeavesIt()
{
    Window w(image_);
    const QStringList root = w.rows();
    QVERIFY(w.rows()[RowOf(*w.list->Model(), "Old")].startsWith(QStringLiteral("3|Old|")));

    ClickRow(*w.list, "Old");
    w.key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.panel(), QStringLiteral("C:\\Old\\"));
    const QStringList old = w.rows();
    QCOMPARE(old.size(), 2);
    QVERIFY(old[0].startsWith(QStringLiteral("1| ..|")));
    QVERIFY(old[1].startsWith(QStringLiteral("2|old.txt||5KB|")));
    QVERIFY(old[1].endsWith(QStringLiteral("|Recoverable")));
    QVERIFY(w.up->isEnabled());

    QTest::mouseClick(w.up, Qt::LeftButton);
    QCOMPARE(w.panel(), QStringLiteral("C:\\"));
    QCOMPARE(w.rows(), root);
    QVERIFY(messages_.Messages().empty());
}

void ExfatTest::recoversDeletedFilesByteForByte()
{
    Window w(image_);
    TempDir out;
    SaveDialogAnswers answers;
    answers.Choose(out.Path() / "gone.bin").Choose(out.Path() / "old.txt").Choose(out.Path() / "part.bin");

    DoubleClickRow(*w.list, "Docs");
    DoubleClickRow(*w.list, "gone.bin");
    QCOMPARE(answers.Offered(), QStringList{QStringLiteral("gone.bin")});
    QVERIFY(ReadWholeFile(out.Path() / "gone.bin") == gone_);

    // From inside a deleted folder, reached by going up and into it.
    QTest::mouseClick(w.up, Qt::LeftButton);
    ClickRow(*w.list, "Old");
    w.key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    DoubleClickRow(*w.list, "old.txt");
    QVERIFY(ReadWholeFile(out.Path() / "old.txt") == old_);

    // Partly overwritten: counted as recoverable, and its whole run written
    // with a warning (the cluster in use again still holds its bytes here).
    QTest::mouseClick(w.up, Qt::LeftButton);
    const QString partRow = w.rows()[RowOf(*w.list->Model(), "part.bin")];
    QVERIFY2(partRow.endsWith(QStringLiteral("|Partly overwritten")), qPrintable(partRow));
    QCOMPARE(w.count(), QStringLiteral("6 object(s), 2 deleted, 2 recoverable"));
    const auto icon = [&w](const std::string& caption) {
        return w.list->Model()->index(RowOf(*w.list->Model(), caption), 0).data(Qt::DecorationRole).value<QIcon>();
    };
    QCOMPARE(icon("part.bin").cacheKey(), Images().partlyOverwrittenIcon.cacheKey());
    QCOMPARE(icon("Old").cacheKey(), Images().KindIcon(kDeletedDirectory).cacheKey());
    // Its Properties tell why, on the Recovery page.
    TfrmProperties dialog;
    w.form->UseDialogs(nullptr, &dialog);
    ClickRow(*w.list, "part.bin");
    QString recovery;
    WhileModal([&] { w.form->cmdPropertiesClick(); }, [&](QWidget*) { recovery = dialog.lblRecovery->text(); });
    QVERIFY2(recovery.contains(QStringLiteral("1 of the 3 clusters of its run are in use again")),
             qPrintable(recovery));
    QVERIFY2(recovery.endsWith(QStringLiteral("in use again: they hold another file's bytes now.")),
             qPrintable(recovery));
    DoubleClickRow(*w.list, "part.bin");
    QVERIFY(ReadWholeFile(out.Path() / "part.bin") == part_);
    QCOMPARE(messages_.Messages(), (std::vector<MessageRecorder::Message>{
                                       {QString::fromLatin1(kRecoveredMessage), MB_OK},
                                       {QString::fromLatin1(kRecoveredMessage), MB_OK},
                                       {QString::fromLatin1(kPartiallyDestroyedMessage), MB_ICONINFORMATION},
                                       {QString::fromLatin1(kRecoveredMessage), MB_OK},
                                   }));
}

// Recover All inside an opened deleted folder walks that folder as it was
// opened, with its run and length.
void ExfatTest::recoversAllOfADeletedFolder()
{
    Window w(image_);
    ClickRow(*w.list, "Old");
    w.key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    TempDir out;
    SetFolderDialogHook([&out](const QString&) { return QString::fromStdString(out.Path().string()); });
    QString summary;
    WhileModal([&] { QTest::mouseClick(Control<QToolButton>(w.form.get(), "cmdRecoverAll"), Qt::LeftButton); },
               [&](QWidget* dialog) {
                   if (dialog->objectName() == QStringLiteral("RecoverAllDialog"))
                       dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                   else if (dialog->objectName() == QStringLiteral("RecoverAllReport"))
                       summary = Control<QLabel>(dialog, "lblSummary")->text();
               });
    SetFolderDialogHook({});
    QVERIFY2(summary.startsWith(QStringLiteral("1 recovered, 0 partially destroyed, 0 failed;")), qPrintable(summary));
    QVERIFY(ReadWholeFile(out.Path() / "old.txt") == old_);
}

void ExfatTest::saysWhatASetsChecksFoundAndSizesAbove4GiB()
{
    Window w(image_);
    const EntryRow& broken = w.row("broken.txt");
    QVERIFY(RowToolTip(broken).contains(
        QStringLiteral("<br>Entry set: fails its checksum: its name or size may be damaged</qt>")));
    QVERIFY(InformationText(broken).endsWith(
        QStringLiteral("\n\nEntry set:\tfails its checksum:\n\t\tits name or size may be damaged")));

    const EntryRow& big = w.row("big.bin");
    QVERIFY(w.rows()[RowOf(*w.list->Model(), "big.bin")].startsWith(QStringLiteral("0|big.bin||5242880KB|")));
    QVERIFY(RowToolTip(big).contains(QStringLiteral("Size: 5368709120 byte(s)")));
    QVERIFY(InformationText(big).contains(QStringLiteral("\nSize:\t\t5368709120 byte(s)\n")));
    QVERIFY(!RowToolTip(big).contains(QStringLiteral("Entry set")));

    // The dialog grows to show the longer text whole.
    TfrmProperties dialog;
    const int shown = WhileModal([&] { dialog.ShowRow(broken, QStringLiteral("C:\\")); },
                                 [&](QWidget*) {
                                     QVERIFY(dialog.lblInfo->ShortenedLines().isEmpty());
                                     QVERIFY(dialog.lblInfo->height() >= dialog.lblInfo->sizeHint().height());
                                     QVERIFY(dialog.lblPath->geometry().top() > dialog.lblInfo->geometry().bottom());
                                 });
    QCOMPARE(shown, 1);
}

// An MBR card whose second partition holds exFAT: offered with "exFAT" as
// its type and opened; the ext2 one beside it is refused, saying what it holds.
void ExfatTest::theChooserOffersAnExfatPartition()
{
    PartitionedImage card = MakeCard();
    const fs::path volume = card.Folder() / "part2.img";
    MakeExfatImage(volume, ExfatImageOptions{card.Length(1) / 1024, 512, 0, "PART2"});
    FillExfat(volume, 512, [](const fs::path& root) { WriteFile(root / "inside.txt", "in the partition"); });
    writeOver(card.Path(), card.Offset(1), volume);

    TempDir noDevices;
    std::vector<std::string> warnings;
    InstallDriveTable(BuildSystemDriveTable({card.Path().string()}, warnings, {noDevices.Path(), noDevices.Path()}));
    QVERIFY(warnings.empty());
    TForm1 form;
    const QString image = QString::fromStdString(card.Path().string());
    QCOMPARE(ChooserEntries(&form), QStringList({
                                        QStringLiteral("C:  [ONE]  ") + image + QStringLiteral(" #1  FAT16  16 MB"),
                                        QStringLiteral("D:  [PART2]  ") + image + QStringLiteral(" #2  exFAT  40 MB"),
                                        QStringLiteral("E:  ") + image + QStringLiteral(" #3  ext2  4.0 MB"),
                                    }));

    auto* chooser = Control<DriveChooser>(&form, "DriveCombo");
    chooser->setCurrentIndex(1);
    const EntryModel& rows = *Control<DirectoryList>(&form, "lstDir")->Model();
    QCOMPARE(RowLines(rows).size(), 1);
    QVERIFY(RowLine(rows, 0).startsWith(QStringLiteral("0|inside.txt||1KB|")));
    chooser->setCurrentIndex(2);
    QCOMPARE(rows.rowCount(), 0);
    QCOMPARE(PathPanel(&form), QStringLiteral("E:\\  partition 3 of ") + image +
                                   QStringLiteral(" holds ext2, not a FAT12/16/32 file system"));
    QVERIFY(messages_.Messages().empty());
    InstallDriveTable({});
}

QTEST_MAIN(ExfatTest)
#include "ExfatTest.moc"
