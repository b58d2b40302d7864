// The preview pane on a real floppy: F3 and the menu item show and hide
// it; a deleted picture, text and binary file preview as a thumbnail, the
// text and a hex view, each with the content check's verdict over the
// recovered bytes; and moving on, or reading the drive anew, drops the
// work on the file left behind.
#include "content/CheckContent.h"
#include "tests/window/WindowTestSupport.h"
#include "window/DirectoryList.h"
#include "window/Form1.h"
#include "window/PreviewPane.h"

#include <QAction>
#include <QBuffer>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

using namespace kestrine;
using namespace kestrine::test;

namespace {

constexpr const char* kTime = "2024-03-01 09:00";

// A real PNG, three by two, bigger than the thumbnail.
std::string pngFile()
{
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).fillRect(200, 150, 200, 100, Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

const std::string kText = "Dear Ann,\nthe minutes of Tuesday's meeting follow.\n";

std::string binaryFile()
{
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>(i % 256);
    return bytes;
}

std::string contentOf(const QString& caption)
{
    if (caption == QStringLiteral("?ICTURE.PNG"))
        return pngFile();
    if (caption == QStringLiteral("?INUTES.TXT"))
        return kText;
    return binaryFile();
}

// One sector a cluster, each file whole and in order, then deleted.
void fillFloppy(FatImage& image)
{
    PutFile(image, "/PICTURE.PNG", pngFile(), kTime);
    PutFile(image, "/MINUTES.TXT", kText, kTime);
    PutFile(image, "/DATA.BIN", binaryFile(), kTime);
    PutFile(image, "/LIVE.TXT", "live", kTime);
    for (const char* gone : {"/PICTURE.PNG", "/MINUTES.TXT", "/DATA.BIN"})
        image.Delete(gone);
}

struct Window : StartedWindow {
    explicit Window(const FatImage& image)
        : StartedWindow(image), dock(Control<QDockWidget>(form, "dockPreview")),
          pane(Control<PreviewPane>(form, "pnlPreview"))
    {
    }
    void pressF3() const { QTest::keyClick(form, Qt::Key_F3); }
    QDockWidget* dock;
    PreviewPane* pane;
};

QString verdictOf(const std::string& bytes)
{
    MemorySource file(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return QStringLiteral("Content: ") + QString::fromStdString(VerdictText(CheckContent(file)));
}

} // namespace

class PreviewTest : public QObject, private FloppyFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void f3AndTheMenuItemShowAndHideThePane();
    void aDeletedFilePreviewsByItsContent_data();
    void aDeletedFilePreviewsByItsContent();
    void movingOnDropsTheFileLeftBehind();

private:
};

void PreviewTest::initTestCase() { StartFloppy(fillFloppy); }

void PreviewTest::f3AndTheMenuItemShowAndHideThePane()
{
    const Window w(*floppy_);
    QVERIFY(QTest::qWaitForWindowActive(w.form)); // the window's keys need it active
    QAction* item = Control<QAction>(w.form, "Preview1");
    QVERIFY(Control<QMenu>(w.form, "mnuView")->actions().contains(item));
    QVERIFY(w.dock->isHidden()); // off at start
    QVERIFY(!item->isChecked());
    w.pressF3();
    QVERIFY(w.dock->isVisible());
    QVERIFY(item->isChecked());
    w.pressF3();
    QVERIFY(w.dock->isHidden());
    item->trigger();
    QVERIFY(w.dock->isVisible());
    w.dock->close(); // by its own close box: the check mark follows
    QVERIFY(!item->isChecked());
}

void PreviewTest::aDeletedFilePreviewsByItsContent_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shown"); // the page of the pane that shows it
    QTest::newRow("picture") << QStringLiteral("?ICTURE.PNG") << QStringLiteral("lblThumbnail");
    QTest::newRow("text") << QStringLiteral("?INUTES.TXT") << QStringLiteral("txtPreview");
    QTest::newRow("binary") << QStringLiteral("?ATA.BIN") << QStringLiteral("txtPreview");
}

void PreviewTest::aDeletedFilePreviewsByItsContent()
{
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    const Window w(*floppy_);
    Control<QAction>(w.form, "Preview1")->trigger();
    QSignalSpy finished(w.pane, &PreviewPane::Finished);
    ClickRow(*w.list, caption.toStdString());
    QVERIFY(finished.wait(10000));

    const std::string bytes = contentOf(caption);
    QCOMPARE(w.pane->stkPreview->currentWidget()->objectName(), shown);
    if (caption.endsWith(QStringLiteral(".PNG"))) {
        // Fitted within 256 on screen, in the picture's own proportions.
        const QPixmap thumbnail = w.pane->lblThumbnail->pixmap();
        // (256 x 170.7: on a scaled screen the pixels round the height either way.)
        const QSizeF fitted = thumbnail.deviceIndependentSize();
        QCOMPARE(fitted.width(), 256.0);
        QVERIFY2(qAbs(fitted.height() - 256.0 * 400 / 600) < 1.0, qPrintable(QString::number(fitted.height())));
        QCOMPARE(thumbnail.toImage().pixelColor(thumbnail.width() / 2, thumbnail.height() / 2), QColor(Qt::darkGreen));
    } else if (caption.endsWith(QStringLiteral(".TXT"))) {
        QCOMPARE(w.pane->txtPreview->toPlainText(), QString::fromStdString(kText));
    } else {
        const QStringList lines = w.pane->txtPreview->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.first(),
                 QStringLiteral("00000000  00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  |................|"));
        QCOMPARE(lines.at(4),
                 QStringLiteral("00000040  40 41 42 43 44 45 46 47  48 49 4a 4b 4c 4d 4e 4f  |@ABCDEFGHIJKLMNO|"));
        QCOMPARE(lines.size(), 4096 / 16 + 1); // the first 4 KiB, and the end of the last line
    }
    QCOMPARE(w.pane->lblVerdict->text(), verdictOf(bytes));
    QVERIFY(w.pane->lblPreviewInfo->text().contains(QStringLiteral("%1 byte(s)").arg(bytes.size())));

    // A live file is described, not previewed.
    ClickRow(*w.list, "LIVE.TXT");
    QCOMPARE(w.pane->stkPreview->currentWidget(), static_cast<QWidget*>(w.pane->txtPreview));
    QVERIFY(w.pane->txtPreview->toPlainText().startsWith(QStringLiteral("Pick a deleted file")));
    QVERIFY(w.pane->lblVerdict->text().isEmpty());
    QVERIFY(messages_->Messages().empty());
}

void PreviewTest::movingOnDropsTheFileLeftBehind()
{
    const Window w(*floppy_);
    Control<QAction>(w.form, "Preview1")->trigger();
    QSignalSpy finished(w.pane, &PreviewPane::Finished);
    // No event is handled between the clicks: the picture's work has read
    // nothing yet when the selection moves on.
    ClickRow(*w.list, "?ICTURE.PNG");
    ClickRow(*w.list, "?INUTES.TXT");
    QVERIFY(finished.wait(10000));
    QTest::qWait(100); // time for anything of the picture's that would still come
    QCOMPARE(finished.count(), 1);
    QCOMPARE(w.pane->txtPreview->toPlainText(), QString::fromStdString(kText));
    QCOMPARE(w.pane->lblVerdict->text(), verdictOf(kText));

    // The drive read anew: the volume the work read from is gone, and so is the work.
    ClickRow(*w.list, "?ICTURE.PNG");
    w.form->cmdRefreshClick();
    QTest::qWait(100);
    QCOMPARE(finished.count(), 1);
    QVERIFY(w.pane->lblVerdict->text().isEmpty());
    QVERIFY(w.pane->lblThumbnail->pixmap().isNull());
}

QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
