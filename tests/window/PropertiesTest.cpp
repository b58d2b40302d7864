// The properties dialog on a real floppy: the exact texts of a live file, a
// live directory, deleted ones and the parent row, the path line, the
// icon; the ways it closes; a second opening that replaces everything; and
// the tab stops that line the values up.
#include "window/Properties.h"
#include "tests/support/HighWord.h"
#include "tests/window/WindowTestSupport.h"
#include "window/DirectoryList.h"
#include "window/Form1.h"
#include "window/Images.h"
#include "window/Program.h"
#include "window/TabStopLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// Files and folders get different days, so a date in an expected text shows which one it came
// from: 01.03.2024 for a file in the root, 02.03.2024 for a folder and what PutFolder wrote inside
// it.
constexpr const char* kFileTime = "2024-03-01 09:00";
constexpr const char* kFolderTime = "2024-03-02 10:15";

// One sector per cluster, files written in order: every first cluster is
// known. The draft's cluster is taken again (Lost), and its entry claims
// 2^31 bytes.
void fillFloppy(FatImage& image)
{
    PutFile(image, "/Holiday plan.txt", "pack the camera", kFileTime);        // 2
    PutFolder(image, "/DIR", {{"INSIDE.TXT", "inside"}}, kFolderTime);        // 3, and 4
    // 3000 bytes in clusters of 512 need six (5 * 512 = 2560 is too few), hence 5 to 10. Changing
    // this length moves every first cluster expected below it.
    PutFile(image, "/Gone long name.txt", std::string(3000, 'g'), kFileTime); // 5-10
    PutFolder(image, "/OLDDIR", {{"LIST.TXT", "list"}}, kFolderTime);         // 11, and 12
    PutLostDraft(image, kFileTime); // the draft 13, KEEP.TXT 14, "Taken over.txt" 13 again
    // The deletions come after the last write. A file written later could take the freed clusters
    // 5 to 12, and the rows expected as Recoverable would change.
    image.Delete("/Gone long name.txt");
    image.DeleteTree("/OLDDIR");
    // 0x80000000 is 2147483648, one more than a signed 32-bit number can hold, so a size that
    // passed through one would be shown negative. The name is in the padded 8+3 form of a
    // directory entry, with the first letter it had before deletion.
    SetDeletedEntrySize(image, "DRAFT   TXT", 0x80000000u);
}

struct Window : StartedWindow {
    // The base is constructed first, so forms is ready when its dialog is looked up here. The
    // pointer is only borrowed and is valid as long as this Window.
    explicit Window(const FatImage& image) : StartedWindow(image), properties(forms.frmProperties.get()) {}

    // Opens the properties of the selected row with the Properties button;
    // `whileShown` looks at the dialog, and the dialog is closed by Escape.
    int showProperties(const std::function<void(TfrmProperties&)>& whileShown) const
    {
        // The click does not return until the dialog is closed, so everything done with the open
        // dialog has to happen in the second function. The callers compare the returned count with
        // 1.
        return WhileModal([&] { QTest::mouseClick(Control<QToolButton>(form, "cmdProperties"), Qt::LeftButton); },
                          [&](QWidget* dialog) {
                              QCOMPARE(dialog, static_cast<QWidget*>(properties));
                              // A failed check inside whileShown returns from that function only,
                              // so the Escape below is still sent and the dialog does not stay
                              // open.
                              whileShown(*properties);
                              QTest::keyClick(dialog, Qt::Key_Escape);
                          });
    }

    TfrmProperties* properties;
};

// QPixmap has no comparison of its own; as QImage, two icons are compared by their pixels.
QImage picture(const QLabel& label) { return label.pixmap().toImage(); }

} // namespace

// All the tests that open a window do so on the one floppy_ image built at the start, so none of
// them may change it. QObject has to stay the first base, as moc requires.
class PropertiesTest : public QObject, private FloppyFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each test and each data row, so a message box left over from an earlier one
    // cannot fail a check that there were none.
    void init() { messages_->Clear(); }
    void theTextsOfEachKindOfRow_data();
    void theTextsOfEachKindOfRow();
    void itClosesByOkEnterEscapeAndTheCloseBox_data();
    void itClosesByOkEnterEscapeAndTheCloseBox();
    void aSecondOpeningReplacesEveryTextAndTheIcon();
    void theValuesStandInOneColumn();
    void aLongNameThatLostItsEndIsMarkedAndUnsetTimesStayEmpty();
    void anInferredFirstClusterSaysSo();

private:
};

void PropertiesTest::initTestCase() { StartFloppy(fillFloppy); }

void PropertiesTest::theTextsOfEachKindOfRow_data()
{
    QTest::addColumn<QString>("folder"); // entered from the root first, if any
    QTest::addColumn<QString>("caption");
    // Also the index into imgLargeDir: 0 live file, 1 directory, 2 deleted file, 3 deleted
    // directory.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("path");

    const QString root = QStringLiteral("Path:\tC:\\");
    // The three times differ in precision as FAT stores them: creation with hundredths,
    // modification with seconds, access with the date alone. A live row ends at Type, with no
    // Condition line.
    QTest::newRow("live file") << QString() << QStringLiteral("HOLIDA~1.TXT") << 0
                               << QStringLiteral(
                                      "Long name:\tHoliday plan.txt\n\nCreated:\t01.03.2024 "
                                      "09:00:00.00\nModified:\t01.03.2024 09:00:00\nAccessed:\t01.03.2024\n\n"
                                      "Size:\t\t15 byte(s)\n\nFirst Cluster:\t2\n\nType:\t\tFile")
                               << root;
    // DIR fits a short name, so the long name stays empty. A FAT directory entry records a size of
    // 0, whatever the folder holds.
    QTest::newRow("live directory") << QString() << QStringLiteral("DIR") << 1
                                    << QStringLiteral(
                                           "Long name:\t\n\nCreated:\t02.03.2024 10:15:00.00\nModified:\t02.03.2024 "
                                           "10:15:00\nAccessed:\t02.03.2024\n\n"
                                           "Size:\t\t0 byte(s)\n\nFirst Cluster:\t3\n\nType:\t\tDirectory")
                                    << root;
    // Deletion overwrites the first character of the short name. This row still shows its G
    // because the long name survived, while the deleted rows without a long name begin with a
    // question mark.
    QTest::newRow("deleted file") << QString() << QStringLiteral("GONELO~1.TXT") << 2
                                  << QStringLiteral(
                                         "Long name:\tGone long name.txt\n\nCreated:\t01.03.2024 "
                                         "09:00:00.00\nModified:\t01.03.2024 09:00:00\nAccessed:\t01.03.2024\n\n"
                                         "Size:\t\t3000 byte(s)\n\nFirst Cluster:\t5\n\n"
                                         "Type:\t\tDeleted file\n\nCondition:\tRecoverable")
                                  << root;
    // The space before "Deleted directory" is part of the exact text; the other types have none.
    QTest::newRow("deleted directory") << QString() << QStringLiteral("?LDDIR") << 3
                                       << QStringLiteral(
                                              "Long name:\t\n\nCreated:\t02.03.2024 10:15:00.00\nModified:\t02.03.2024 "
                                              "10:15:00\nAccessed:\t02.03.2024\n\n"
                                              "Size:\t\t0 byte(s)\n\nFirst Cluster:\t11\n\n"
                                              "Type:\t\t Deleted directory\n\nCondition:\tRecoverable")
                                       << root;
    // Lost, because "Taken over.txt" now occupies cluster 13.
    QTest::newRow("deleted file, Lost, 2^31 bytes")
        << QString() << QStringLiteral("?RAFT.TXT") << 2
        << QStringLiteral("Long name:\t\n\nCreated:\t01.03.2024 09:00:00.00\nModified:\t01.03.2024 "
                          "09:00:00\nAccessed:\t01.03.2024\n\nSize:\t\t2147483648 byte(s)\n\n"
                          "First Cluster:\t13\n\nType:\t\tDeleted file\n\nCondition:\tLost")
        << root;
    // The caption begins with a space. The parent of DIR is the root, for which a ".." entry holds
    // cluster 0, and the path is that of DIR, the folder the row is listed in.
    QTest::newRow("parent row") << QStringLiteral("DIR") << QStringLiteral(" ..") << 1
                                << QStringLiteral(
                                       "Long name:\t\n\nCreated:\t02.03.2024 10:15:00.00\nModified:\t02.03.2024 "
                                       "10:15:00\nAccessed:\t02.03.2024\n\n"
                                       "Size:\t\t0 byte(s)\n\nFirst Cluster:\t0\n\nType:\t\tDirectory")
                                << QStringLiteral("Path:\tC:\\DIR\\");
}

void PropertiesTest::theTextsOfEachKindOfRow()
{
    QFETCH(QString, folder);
    QFETCH(QString, caption);
    QFETCH(int, kind);
    QFETCH(QString, info);
    QFETCH(QString, path);
    const Window w(*floppy_);
    if (!folder.isEmpty())
        DoubleClickRow(*w.list, folder.toStdString());
    ClickRow(*w.list, caption.toStdString());

    const int shown = w.showProperties([&](TfrmProperties& dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Properties"));
        QCOMPARE(dialog.TabbedNotebook1->tabText(0), QStringLiteral("General"));
        QCOMPARE(dialog.lblName->text(), caption);
        QCOMPARE(dialog.lblInfo->text(), info);
        QCOMPARE(dialog.lblPath->text(), path);
        QCOMPARE(picture(*dialog.Image1), Images().imgLargeDir[static_cast<std::size_t>(kind)].toImage());
        // The icon is drawn on the page's own background.
        QVERIFY(!dialog.Image1->autoFillBackground());
    });
    // Without this count a dialog that never opened would pass, since none of the checks above
    // would have run.
    QCOMPARE(shown, 1);
    QVERIFY(!w.properties->isVisible());
    QCOMPARE(w.properties->result(), int(QDialog::Accepted)); // Escape ends it as OK does
    QVERIFY(messages_->Messages().empty());
}

void PropertiesTest::itClosesByOkEnterEscapeAndTheCloseBox_data()
{
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << 0 << int(QDialog::Accepted);
    QTest::newRow("Enter") << 1 << int(QDialog::Accepted);
    // QDialog by itself rejects on Escape; this dialog accepts, and only the close box gives
    // Rejected.
    QTest::newRow("Escape") << 2 << int(QDialog::Accepted);
    QTest::newRow("close box") << 3 << int(QDialog::Rejected);
}

void PropertiesTest::itClosesByOkEnterEscapeAndTheCloseBox()
{
    QFETCH(int, way);
    QFETCH(int, result);
    const Window w(*floppy_);
    ClickRow(*w.list, "DIR");
    bool closed = false;
    const int shown = WhileModal([&] { w.form->cmdPropertiesClick(); },
                                 [&](QWidget* dialog) {
                                     // The keys go to the dialog's control that has the focus.
                                     QVERIFY(QTest::qWaitForWindowActive(dialog));
                                     // Null when no control has the focus; the key then goes to
                                     // the dialog itself.
                                     QWidget* focused = dialog->focusWidget();
                                     switch (way) {
                                     case 0: QTest::mouseClick(w.properties->Button1, Qt::LeftButton); break;
                                     case 1:
                                         QTest::keyClick(focused != nullptr ? focused : dialog, Qt::Key_Return);
                                         break;
                                     case 2:
                                         QTest::keyClick(focused != nullptr ? focused : dialog, Qt::Key_Escape);
                                         break;
                                     default: dialog->close(); break;
                                     }
                                     // Read before the callback ends, so it tells whether the
                                     // chosen way itself hid the dialog. It also stays false if
                                     // the wait for activation fails.
                                     closed = !dialog->isVisible();
                                 });
    QCOMPARE(shown, 1);
    QVERIFY(closed);
    QCOMPARE(w.properties->result(), result);
    QCOMPARE(w.properties->Button1->text(), QStringLiteral("&OK"));
    QVERIFY(w.properties->Button1->isDefault());
    QVERIFY(w.properties->windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

void PropertiesTest::aSecondOpeningReplacesEveryTextAndTheIcon()
{
    const Window w(*floppy_);
    ClickRow(*w.list, "GONELO~1.TXT");
    QCOMPARE(w.showProperties([](TfrmProperties&) {}), 1);
    // The same dialog object is shown each time and keeps its labels after closing, which is why
    // old texts could survive into the next opening.
    const QString firstInfo = w.properties->lblInfo->text();

    DoubleClickRow(*w.list, "DIR");
    ClickRow(*w.list, "INSIDE.TXT");
    const int shown = w.showProperties([&](TfrmProperties& dialog) {
        QCOMPARE(dialog.lblName->text(), QStringLiteral("INSIDE.TXT"));
        QVERIFY(dialog.lblInfo->text() != firstInfo);
        QVERIFY(dialog.lblInfo->text().startsWith(
            QStringLiteral("Long name:\t\n\nCreated:\t02.03.2024 10:15:00.00\nModified:\t02.03.2024 "
                           "10:15:00\nAccessed:\t02.03.2024\n\n"
                           "Size:\t\t6 byte(s)\n\nFirst Cluster:\t4")));
        // The first row's text ended with a Condition line; a live file's must end at its type.
        QVERIFY(dialog.lblInfo->text().endsWith(QStringLiteral("Type:\t\tFile")));
        QCOMPARE(dialog.lblPath->text(), QStringLiteral("Path:\tC:\\DIR\\"));
        QCOMPARE(picture(*dialog.Image1), Images().imgLargeDir[kFile].toImage());
        // Makes sure the two icons differ at all; if they were alike, the check above would also
        // pass with the old icon left in place.
        QVERIFY(picture(*dialog.Image1) != Images().imgLargeDir[kDeletedFile].toImage());
        // The name's label fits its new, shorter text.
        QCOMPARE(dialog.lblName->size(), dialog.lblName->sizeHint());
    });
    QCOMPARE(shown, 1);
}

void PropertiesTest::theValuesStandInOneColumn()
{
    // Where the value after each name of the information text begins: every
    // name, with its one or two tabs, reaches the same tab stop.
    const Window w(*floppy_);
    // A label of its own with the dialog's font, so each name can be measured alone.
    TabStopLabel label;
    label.setFont(w.properties->lblInfo->font());
    const int value = label.fontMetrics().horizontalAdvance(QStringLiteral("W"));
    QList<int> columns;
    for (const char* name : {"Long name:\t", "Created:\t", "Modified:\t", "Accessed:\t", "Size:\t\t",
                             "First Cluster:\t", "Type:\t\t", "Condition:\t"}) {
        label.setText(QString::fromLatin1(name) + QLatin1Char('W'));
        // The width of the whole line less that of the W is where the value starts. "Size:" needs
        // two tabs because it ends one stop earlier than "Long name:", which reaches the same
        // column with one.
        columns << label.sizeHint().width() - value;
    }
    QCOMPARE(columns, QList<int>(columns.size(), columns.first()));
    // The common column must be a whole number of tab stops, so the agreement comes from the tabs
    // and not from names of equal width.
    QCOMPARE(columns.first() % label.TabStop(), 0);

    // And the dialog shows the whole text: nothing of the thirteen lines clipped.
    ClickRow(*w.list, "GONELO~1.TXT");
    // A deleted row is the tallest case: its Condition line and the blank one before it make
    // thirteen lines, against eleven for a live row.
    const int shown = w.showProperties([](TfrmProperties& dialog) {
        QVERIFY(dialog.lblInfo->height() >= dialog.lblInfo->sizeHint().height());
        QVERIFY(dialog.lblInfo->geometry().bottom() < dialog.Bevel2->geometry().top());
        QVERIFY(dialog.lblPath->height() >= dialog.lblPath->sizeHint().height());
        const QWidget* page = dialog.lblPath->parentWidget();
        // The label's geometry is relative to its parent, so the parent's height is the limit to
        // compare with.
        QVERIFY(dialog.lblPath->geometry().bottom() < page->height());
    });
    QCOMPARE(shown, 1);
}

void PropertiesTest::aLongNameThatLostItsEndIsMarkedAndUnsetTimesStayEmpty()
{
    // InformationText is called directly on a row built by hand. The fields not set here give the
    // expected size 0, cluster 0 and the empty Created and Accessed.
    EntryRow row;
    row.Kind = kDeletedFile;
    // Thirteen characters, exactly what one long-name entry of a FAT directory holds, so the rest
    // of the name would have stood in another entry.
    row.LongName = u"Greetings fro";
    row.LongNameIncomplete = true;
    row.Modified = "00.00.1980 00:00"; // a date of 0: never set
    row.Condition = kRecoverable;
    QCOMPARE(InformationText(row),
             QStringLiteral("Long name:\tGreetings fro (incomplete)\n\nCreated:\t\nModified:\t00.00.1980 00:00\n"
                            "Accessed:\t\n\nSize:\t\t0 byte(s)\n\nFirst Cluster:\t0\n\nType:\t\tDeleted file\n\n"
                            "Condition:\tRecoverable"));
}

void PropertiesTest::anInferredFirstClusterSaysSo()
{
    // A deleted FAT32 entry whose high word was cleared: the cluster chosen
    // among its candidates is marked on the First Cluster line.
    EntryRow row;
    row.Kind = kDeletedFile;
    // 70003 is 65536 + 4467, so it needs the high word; with that cleared, the entry alone would
    // say 4467.
    row.Data = {70003, 10, true};
    QVERIFY(InformationText(row).contains(QStringLiteral("\n\nFirst Cluster:\t70003 (inferred)\n\n")));
    // Only the flag changes, so the mark must depend on it and not on the size of the number. The
    // line breaks in the pattern make sure nothing else follows the cluster.
    row.Data.FirstClusterInferred = false;
    QVERIFY(InformationText(row).contains(QStringLiteral("\n\nFirst Cluster:\t70003\n\n")));
}

// The class is declared in this source file, so the moc output has to be included after it for the
// test to link.
QTEST_MAIN(PropertiesTest)
#include "PropertiesTest.moc"
