// The program's message box and the top-level report: the box's caption,
// button, icon and modality from the message-box flags; an exception escaping a
// connected handler is shown and the window goes on. And the About box.
#include "tests/window/WindowTestSupport.h"
#include "volume/DiskAccess.h"
#include "window/About.h"
#include "window/Form1.h"
#include "window/Guarded.h"
#include "window/Images.h"
#include "window/MessageBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

using namespace kestrine;
using namespace kestrine::test;

// Checks what the user gets from the program's message box, from the reporting of exceptions
// thrown in handlers, from the About box and from the icon drawing. Qt Test runs a slot ending in
// _data first, then its partner once for each row it added, and QFETCH picks up the row's values
// by column name. Boxes and windows are built directly and their properties read back, with real
// mouse clicks where a handler has to run.
class ReportTest : public QObject {
    Q_OBJECT

private slots:
    void theBoxFollowsTheFlags_data();
    void theBoxFollowsTheFlags();
    void anEscapingExceptionIsReportedAndTheWindowGoesOn_data();
    void anEscapingExceptionIsReportedAndTheWindowGoesOn();
    void theAboutBoxNamesTheProgramAndClosesWithOk();
    void theProgramsIconIsItsOwnDrawing();
};

void ReportTest::theBoxFollowsTheFlags_data()
{
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<bool>("onTop");
    QTest::newRow("information") << 0x40u << QMessageBox::Information << false;
    QTest::newRow("error") << 0x10u << QMessageBox::Critical << false;
    QTest::newRow("exclamation") << 0x30u << QMessageBox::Warning << false;
    // 0x41030 is 0x40000 (topmost) + 0x1000 (system-modal) + 0x30 (exclamation), so the icon must
    // still be found with higher bits set.
    QTest::newRow("exclamation, system-modal, topmost") << 0x41030u << QMessageBox::Warning << true;
    QTest::newRow("no icon") << 0x0u << QMessageBox::NoIcon << false;
}

void ReportTest::theBoxFollowsTheFlags()
{
    QFETCH(unsigned, flags);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(bool, onTop);
    // The box is only built, not executed, so no modal loop holds up the test.
    const auto box = MakeMessageBox(QStringLiteral("Some text."), flags);
    QCOMPARE(box->windowTitle(), QStringLiteral("Kestrine"));
    QCOMPARE(box->text(), QStringLiteral("Some text."));
    QCOMPARE(box->standardButtons(), QMessageBox::Ok);
    QCOMPARE(box->icon(), icon);
    // Every row expects application modality, whether or not the flags hold the system-modal bit.
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    QCOMPARE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
}

void ReportTest::anEscapingExceptionIsReportedAndTheWindowGoesOn_data()
{
    // The number selects the throw in the test's switch; the text is what the report must then
    // say.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("disk read") << 0 << QStringLiteral("Error reading disk.");
    QTest::newRow("standard exception") << 1 << QStringLiteral("cannot go on");
    QTest::newRow("out of memory") << 2 << QStringLiteral("Out of memory");
    QTest::newRow("anything else") << 3 << QStringLiteral("An unexpected error occurred.");
}

void ReportTest::anEscapingExceptionIsReportedAndTheWindowGoesOn()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    // Must exist before the first click, since the reports are read back from it.
    const MessageRecorder messages;
    QPushButton button;
    int runs = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, Guarded([&] {
        // Counted before the throw, so a run that ends in an exception still counts.
        ++runs;
        switch (kind) {
        case 0: throw ReadFailure();
        case 1: throw std::runtime_error("cannot go on");
        case 2: throw std::bad_alloc();
        // An int is no std::exception, so this row reaches only a handler that catches everything.
        default: throw 42;
        }
    }));
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));

    QTest::mouseClick(&button, Qt::LeftButton);
    // The second click shows that the connection and the window outlived the first exception.
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(runs, 2);
    const MessageRecorder::Message report{text, MB_ICONERROR};
    // The outer parentheses keep the comma in the braces from splitting the macro's arguments.
    QCOMPARE(messages.Messages(), (std::vector<MessageRecorder::Message>{report, report}));
}

void ReportTest::theAboutBoxNamesTheProgramAndClosesWithOk()
{
    TfrmAbout about;
    QCOMPARE(about.objectName(), QStringLiteral("frmAbout"));
    QCOMPARE(about.windowTitle(), QStringLiteral("Kestrine"));
    QCOMPARE(Control<QLabel>(&about, "lblProductName")->text(), QStringLiteral("Kestrine 1.0"));
    QVERIFY(!Control<QLineEdit>(&about, "lblFoot")->text().contains(QStringLiteral("http")));
    QVERIFY(!about.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // Shown with show() rather than exec(), which would block before the click below.
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.size(), QSize(430, 238));

    auto* ok = Control<QPushButton>(&about, "OKButton");
    QVERIFY(ok->isDefault());
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Accepted));
}

void ReportTest::theProgramsIconIsItsOwnDrawing()
{
    // The memory card of the program's SVG drawing, in deep blue, fills
    // the lower half of the icon; the icon is drawn, not a stand-in.
    const QImage icon = Images().ProgramIcon().pixmap(64, 64).toImage();
    int card = 0;
    for (int y = 32; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const QColor c = icon.pixelColor(x, y);
            // Adds 1 for an opaque pixel that is clearly more blue than red or green.
            card += c.alpha() == 255 && c.blue() > 110 && c.red() < 80 && c.green() < 130 ? 1 : 0;
        }
    // The lower half has 64 * 32 = 2048 pixels, so more than 512 must match; the count is printed
    // on failure.
    QVERIFY2(card > 64 * 32 / 4, qPrintable(QString::number(card)));

    // The window and the About box show it.
    InstallDriveTable(DriveTable());
    const TForm1 form;
    QCOMPARE(form.windowIcon().pixmap(64, 64).toImage(), icon);
    const TfrmAbout about;
    // Compared at 32 by 32, the size the label shows, as images of different sizes are never
    // equal.
    QCOMPARE(Control<QLabel>(&about, "ProgramIcon")->pixmap().toImage(),
             Images().ProgramIcon().pixmap(32, 32).toImage());
}

QTEST_MAIN(ReportTest)
#include "ReportTest.moc"
