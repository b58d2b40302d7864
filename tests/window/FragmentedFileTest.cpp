// A deleted PNG written in two pieces around another deleted file, in the
// window: Undelete saves the pieces the fragment search verified, not the
// free clusters after the first one, and the Properties dialog's Recovery
// page names the clusters and the verdict.
#include "tests/support/Fragmented.h"
#include "tests/window/WindowTestSupport.h"
#include "volume/Messages.h"
#include "volume/Recovery.h"
#include "window/DirectoryList.h"
#include "window/Form1.h"
#include "window/MessageBox.h"
#include "window/Program.h"
#include "window/Properties.h"

#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace kestrine;
using namespace kestrine::test;

// Builds one floppy image in initTestCase, which Qt Test runs before the other slots, and both
// tests open their own window on it. The image's picture and its cluster runs are kept in two
// fields, so the saved bytes, the status text and the dialog text are all checked against the same
// layout.
class FragmentedFileTest : public QObject, private FloppyFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void undeleteSavesTheVerifiedPieces();
    void propertiesNameThePiecesAndTheVerdict();

private:
    std::string picture_;
    std::string expectedRuns_;
};

void FragmentedFileTest::initTestCase()
{
    picture_ = PngFile(40, 48, 1);
    const std::string other = PngFile(30, 25, 2);
    StartFloppy([&](FatImage& floppy) {
        WriteAround(floppy, "/ALPHA.PNG", picture_, 6 * 512, "/BETA.PNG", other);
        // With BETA deleted too, the clusters straight after ALPHA's first piece are free but hold
        // BETA's bytes, so reading on from there gives a wrong picture.
        floppy.Delete("/ALPHA.PNG").Delete("/BETA.PNG");
    });
    // ALPHA's first six clusters from cluster 2, BETA's after them, then the rest of ALPHA.
    const std::uint32_t n = ClustersNeeded(static_cast<std::uint32_t>(picture_.size()), 512);
    const std::uint32_t m = ClustersNeeded(static_cast<std::uint32_t>(other.size()), 512);
    // BETA fills 8 to 7 + m, and ALPHA's other n - 6 clusters follow. With n = 10 and m = 4, say,
    // BETA has 8-11 and the runs are "2-7,12-15".
    expectedRuns_ = "2-7," + std::to_string(8 + m) + "-" + std::to_string(8 + m + n - 7);
}

void FragmentedFileTest::undeleteSavesTheVerifiedPieces()
{
    OpenedWindow w(*floppy_);
    TempDir out;
    SaveDialogAnswers answers;
    answers.Choose(out.Path() / "alpha.png");
    DoubleClickRow(*w.list, "?LPHA.PNG");
    QCOMPARE(messages_->Messages().size(), std::size_t{1});
    QCOMPARE(messages_->Messages()[0].text, QString::fromLatin1(kRecoveredMessage));
    // Compares the whole content, since the success message alone would not show that the right
    // clusters were joined.
    QVERIFY(ReadWholeFile(out.Path() / "alpha.png") == picture_);
    const QString status = Control<QLabel>(w.form.get(), "StatusBar1Panel1")->text();
    QVERIFY2(status.endsWith(
                 QString::fromStdString("verified (PNG), clusters " + expectedRuns_ + " found by the fragment search")),
             qPrintable(status));
    messages_->Clear();
}

void FragmentedFileTest::propertiesNameThePiecesAndTheVerdict()
{
    StartedWindow w(*floppy_);
    TfrmProperties* properties = w.forms.frmProperties.get();
    // Opens the dialog on the row and runs the checks while it is modal. A failed QVERIFY in look
    // returns from that lambda only, so Escape still closes the dialog.
    const auto show = [&](const std::string& caption, const std::function<void()>& look) {
        ClickRow(*w.list, caption);
        WhileModal([&] { QTest::mouseClick(Control<QToolButton>(w.form, "cmdProperties"), Qt::LeftButton); },
                   [&](QWidget* dialog) {
                       look();
                       QTest::keyClick(dialog, Qt::Key_Escape);
                   });
    };
    show("?LPHA.PNG", [&] {
        const int page = properties->TabbedNotebook1->indexOf(properties->Recovery);
        QVERIFY(properties->TabbedNotebook1->isTabVisible(page));
        QCOMPARE(properties->TabbedNotebook1->currentIndex(), 0); // the General page first
        const QString text = properties->lblRecovery->text();
        // Only the start is compared, so more text may follow the runs.
        QVERIFY2(
            text.startsWith(QString::fromStdString("Content:\tverified (PNG), clusters " + expectedRuns_ +
                                                   " found by the fragment search\n\nClusters:\t" + expectedRuns_)),
            qPrintable(text));
    });
}

QTEST_MAIN(FragmentedFileTest)
#include "FragmentedFileTest.moc"
