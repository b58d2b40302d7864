// How the window looks on today's desktops: its place, size, view style
// and preview pane come back in the next window, and the About box reads
// on a dark palette.
#include "tests/window/WindowTestSupport.h"
#include "window/About.h"
#include "window/DirectoryList.h"
#include "window/Form1.h"
#include "window/KeptSettings.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// The WCAG contrast ratio of two colours: 1 for the same, 21 for black on white.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2A));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Link, QColor(0x64, 0xAA, 0xFF));
    return dark;
}

} // namespace

class LooksTest : public QObject, private FloppyFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { KeptSettings().remove(QStringLiteral("window")); }
    void cleanup() { KeptSettings().remove(QStringLiteral("window")); }
    void theNextWindowComesBackAsTheLastWasLeft();
    void aboutReadsOnADarkPaletteItWasMadeBefore();

private:
};

void LooksTest::initTestCase()
{
    StartFloppy([&](FatImage& floppy) { PutFile(floppy, "/README.TXT", "read me", "2024-03-01 09:00"); });
}

void LooksTest::theNextWindowComesBackAsTheLastWasLeft()
{
    const QSize size(820, 610);
    {
        const OpenedWindow first(*floppy_);
        QCOMPARE(first.list->Style(), ViewStyle::Report); // nothing kept yet
        first.form->resize(size);
        Control<QAction>(first.form.get(), "List1")->trigger();
        Control<QAction>(first.form.get(), "Preview1")->trigger();
        QVERIFY(first.form->close());
    }
    const OpenedWindow next(*floppy_);
    QCOMPARE(next.form->size(), size);
    QCOMPARE(next.list->Style(), ViewStyle::List);
    QVERIFY(Control<QAction>(next.form.get(), "List1")->isChecked());
    QVERIFY(Control<QDockWidget>(next.form.get(), "dockPreview")->isVisible());
    QVERIFY(Control<QAction>(next.form.get(), "Preview1")->isChecked());
}

void LooksTest::aboutReadsOnADarkPaletteItWasMadeBefore()
{
    // Made on a light desktop that then turns dark.
    const QPalette before = QApplication::palette();
    {
        TfrmAbout about;
        QApplication::setPalette(darkPalette());
        QCoreApplication::processEvents(); // the change reaches the widgets as events
        about.show();
        const QLabel* title = Control<QLabel>(&about, "lblProductName");
        const QLineEdit* foot = Control<QLineEdit>(&about, "lblFoot");
        const QPalette titleColours = title->palette(), footColours = foot->palette();
        const double titleContrast =
            contrast(titleColours.color(QPalette::WindowText), titleColours.color(QPalette::Window));
        const double footContrast = contrast(footColours.color(QPalette::Text), footColours.color(QPalette::Base));
        // WCAG's least for large text and for parts of a user interface.
        QVERIFY2(titleContrast >= 3.0, qPrintable(QString::number(titleContrast)));
        QVERIFY2(footContrast >= 3.0, qPrintable(QString::number(footContrast)));
        // And the foot line is no light strip left on the dark box.
        QCOMPARE(footColours.color(QPalette::Base), darkPalette().color(QPalette::Window));
    }
    QApplication::setPalette(before);
}

QTEST_MAIN(LooksTest)
#include "LooksTest.moc"
