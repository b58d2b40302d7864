// Long names where the 8.3 caption cannot show them: the tool tip of a row
// in every view style, and the properties dialog of a file whose name is
// far wider than the dialog.
#include "tests/window/WindowTestSupport.h"
#include "window/DirectoryList.h"
#include "window/Form1.h"
#include "window/Properties.h"
#include "window/TabStopLabel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QHelpEvent>
#include <QScreen>
#include <QTest>
#include <QToolTip>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// 200 characters with spaces in them, and a character that means
// something in rich text.
const QString kLongName =
    QStringLiteral("Minutes & notes of the spring meeting, ").repeated(6).left(196) + QStringLiteral(".txt");

void fillFloppy(FatImage& image)
{
    PutFile(image, "/" + kLongName.toStdString(), std::string(3000, 'm'), "2024-03-01 09:00");
    image.Delete("/" + kLongName.toStdString());
}

// The tool tip the view shows over the row with this caption.
QString toolTipOver(DirectoryList& list, const std::string& caption)
{
    QAbstractItemView* view = list.ActiveView();
    const QModelIndex index = list.Model()->index(RowOf(*list.Model(), caption), 0);
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &help);
    return QToolTip::text();
}

} // namespace

class LongNamesTest : public QObject, private FloppyFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void aRowsToolTipTellsItsLongNameSizeTimeAndCondition_data();
    void aRowsToolTipTellsItsLongNameSizeTimeAndCondition();
    void thePropertiesOfALongNameStayOnScreen();

private:
};

void LongNamesTest::initTestCase() { StartFloppy(fillFloppy); }

void LongNamesTest::aRowsToolTipTellsItsLongNameSizeTimeAndCondition_data()
{
    QTest::addColumn<QString>("style");
    for (const char* style : {"LargeIcons1", "SmallIcons1", "List1", "Details1"})
        QTest::newRow(style) << QString::fromLatin1(style);
}

void LongNamesTest::aRowsToolTipTellsItsLongNameSizeTimeAndCondition()
{
    QFETCH(QString, style);
    const StartedWindow w(*floppy_);
    Control<QAction>(w.form, style.toLatin1().constData())->trigger();
    const QString tip = toolTipOver(*w.list, "MINUTE~1.TXT");
    // The caption stays the short name.
    QCOMPARE(w.list->Model()->index(RowOf(*w.list->Model(), "MINUTE~1.TXT"), 0).data().toString(),
             QStringLiteral("MINUTE~1.TXT"));
    QCOMPARE(tip, QStringLiteral("<qt><b>") + kLongName.toHtmlEscaped() +
                      QStringLiteral("</b><br>Size: 3000 byte(s)<br>Modified: 01.03.2024 09:00"
                                     "<br>Condition: Recoverable</qt>"));
    QToolTip::hideText();
}

void LongNamesTest::thePropertiesOfALongNameStayOnScreen()
{
    const StartedWindow w(*floppy_);
    ClickRow(*w.list, "MINUTE~1.TXT");
    TfrmProperties* properties = w.forms.frmProperties.get();
    const int widthBefore = properties->width();
    const int shown = WhileModal(
        [&] { w.form->cmdPropertiesClick(); },
        [&](QWidget*) {
            QCOMPARE(properties->width(), widthBefore);
            QVERIFY(properties->frameGeometry().width() <= properties->screen()->availableGeometry().width());
            TabStopLabel* info = properties->lblInfo;
            // Shortened in its middle: its start and its extension in sight, within the
            // label.
            const QString line = info->ShownLines().first();
            QVERIFY2(line.startsWith(QStringLiteral("Long name:\tMinutes & notes")), qPrintable(line));
            QVERIFY2(line.endsWith(QStringLiteral(".txt")), qPrintable(line));
            QVERIFY(line.contains(QChar(0x2026)));
            QCOMPARE(info->ShownLines().mid(1), info->text().split(QLatin1Char('\n')).mid(1));
            QVERIFY(info->fontMetrics().horizontalAdvance(line.section(QLatin1Char('\t'), 1)) <=
                    info->contentsRect().width());
            // And whole in the tool tip.
            QVERIFY(info->toolTip().contains(kLongName.toHtmlEscaped()));
            QVERIFY(properties->lblPath->toolTip().isEmpty());
        });
    QCOMPARE(shown, 1);
}

QTEST_MAIN(LongNamesTest)
#include "LongNamesTest.moc"
