// The pictures of the rows, drawn for the screen they are shown on. This
// program runs twice: on a plain screen, and on one scaled by two
// (QT_SCALE_FACTOR=2), where every picture holds four times the pixels. A
// deleted entry's red cross must cover as much of its picture, in the same
// place, either way.
#include "window/Images.h"
#include "tests/window/WindowTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QTest>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// The share of a picture's pixels that are the cross's red, and where
// their middle lies, as parts of the picture's width and height.
struct Red {
    double share = 0;
    double x = 0, y = 0;
};

Red redOf(const QPixmap& picture)
{
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    Red red;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && c.red() > 140 && c.green() < 100 && c.blue() < 100) {
                ++count;
                red.x += x + 0.5;
                red.y += y + 0.5;
            }
        }
    red.share = static_cast<double>(count) / (image.width() * image.height());
    if (count > 0) {
        red.x /= count * image.width();
        red.y /= count * image.height();
    }
    return red;
}

} // namespace

class ImagesTest : public QObject {
    Q_OBJECT

private slots:
    void theScreenIsScaledAsThisRunAsks();
    void aDeletedEntrysCrossCoversTheSameShareOfItsPicture_data();
    void aDeletedEntrysCrossCoversTheSameShareOfItsPicture();
    void anIconAskedForADoubledScreenIsDrawnForIt_data();
    void anIconAskedForADoubledScreenIsDrawnForIt();
};

// Without this, both runs could measure the same plain screen.
void ImagesTest::theScreenIsScaledAsThisRunAsks()
{
    const double scale =
        qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
    QCOMPARE(qApp->devicePixelRatio(), scale);
    QCOMPARE(Images().imgDir[kDeletedFile].devicePixelRatio(), scale);
    QCOMPARE(Images().imgDir[kDeletedFile].width(), qRound(16 * scale));
    QCOMPARE(Images().imgLargeDir[kDeletedFile].width(), qRound(32 * scale));
}

void ImagesTest::aDeletedEntrysCrossCoversTheSameShareOfItsPicture_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("live");
    QTest::addColumn<int>("deleted");
    QTest::newRow("file, small") << 16 << int{kFile} << int{kDeletedFile};
    QTest::newRow("folder, small") << 16 << int{kDirectory} << int{kDeletedDirectory};
    QTest::newRow("file, large") << 32 << int{kFile} << int{kDeletedFile};
    QTest::newRow("folder, large") << 32 << int{kDirectory} << int{kDeletedDirectory};
}

void ImagesTest::aDeletedEntrysCrossCoversTheSameShareOfItsPicture()
{
    QFETCH(int, size);
    QFETCH(int, live);
    QFETCH(int, deleted);
    const auto& pictures = size == 16 ? Images().imgDir : Images().imgLargeDir;
    const Red crossed = redOf(pictures[static_cast<std::size_t>(deleted)]);
    QCOMPARE(redOf(pictures[static_cast<std::size_t>(live)]).share, 0.0);
    // On a plain screen the cross, from 45% to 95% of the picture each
    // way, covers a sixth of it or so; a shrunken cross would cover a few
    // pixels at most.
    QVERIFY2(crossed.share > 0.10 && crossed.share < 0.30, qPrintable(QString::number(crossed.share)));
    // Over the lower right, around 70% of the way each way.
    QVERIFY2(crossed.x > 0.6 && crossed.x < 0.8, qPrintable(QString::number(crossed.x)));
    QVERIFY2(crossed.y > 0.6 && crossed.y < 0.8, qPrintable(QString::number(crossed.y)));
}

// Whatever screen the program started on, a row's icon asked for a screen
// scaled by two is a picture drawn with twice the pixels, its cross in
// place, not a smaller one stretched.
void ImagesTest::anIconAskedForADoubledScreenIsDrawnForIt_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("small") << 16;
    QTest::newRow("large") << 32;
}

void ImagesTest::anIconAskedForADoubledScreenIsDrawnForIt()
{
    QFETCH(int, size);
    const QPixmap picture = Images().KindIcon(kDeletedFile).pixmap(QSize(size, size), 2.0);
    QCOMPARE(picture.size(), QSize(2 * size, 2 * size));
    QCOMPARE(picture.devicePixelRatio(), 2.0);
    const Red crossed = redOf(picture);
    QVERIFY2(crossed.share > 0.10 && crossed.share < 0.30, qPrintable(QString::number(crossed.share)));
    QVERIFY2(crossed.x > 0.6 && crossed.x < 0.8, qPrintable(QString::number(crossed.x)));
    QVERIFY2(crossed.y > 0.6 && crossed.y < 0.8, qPrintable(QString::number(crossed.y)));
}

QTEST_MAIN(ImagesTest)
#include "ImagesTest.moc"
