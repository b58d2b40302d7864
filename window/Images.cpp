#include "window/Images.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <memory>

// The resources of a static library must be registered by hand.
static void registerResources() { Q_INIT_RESOURCE(kestrine); }

namespace kestrine {

namespace {

// A picture `size` pixels square on screen. On a screen scaled by a factor
// it holds that many times the pixels (its device pixel ratio), and a
// painter on it draws in on-screen pixels all the same.
QPixmap standard(QStyle::StandardPixmap which, int size, qreal ratio)
{
    return QApplication::style()->standardIcon(which).pixmap(QSize(size, size), ratio);
}

// The ratios every icon is drawn for: the application's (its screens'
// largest), and plain and doubled screens besides, so that a window moved
// to another screen still finds its pictures drawn pixel for pixel, not
// stretched.
QList<qreal> ratios()
{
    QList<qreal> all{1.0, 2.0};
    if (!all.contains(qApp->devicePixelRatio()))
        all << qApp->devicePixelRatio();
    return all;
}

// A deleted entry is its live picture with a red cross over the lower right;
// an exFAT file that is Partly overwritten has an orange one.
QPixmap crossedOut(const QPixmap& picture, const QColor& colour = QColor(0xC0, 0x10, 0x10))
{
    QPixmap result = picture;
    // The on-screen size, in the painter's units; width() counts the
    // pixels, twice as many on a screen scaled by two.
    const qreal size = picture.deviceIndependentSize().width();
    QPainter p(&result);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal from = size * 0.45, to = size * 0.95;
    p.setPen(QPen(colour, qMax(2.0, size / 8.0), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(from, from), QPointF(to, to));
    p.drawLine(QPointF(from, to), QPointF(to, from));
    return result;
}

std::array<QPixmap, 4> kindPictures(int size, qreal ratio)
{
    const QPixmap file = standard(QStyle::SP_FileIcon, size, ratio),
                  directory = standard(QStyle::SP_DirIcon, size, ratio);
    return {file, directory, crossedOut(file), crossedOut(directory)};
}

// The same picture, lightened, for the button under the mouse.
QPixmap highlighted(const QPixmap& picture)
{
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            image.setPixelColor(x, y,
                                QColor(c.red() + (255 - c.red()) / 3, c.green() + (255 - c.green()) / 3,
                                       c.blue() + (255 - c.blue()) / 3, c.alpha()));
        }
    return QPixmap::fromImage(image);
}

// Undelete: a file with a green arrow coming back up out of it.
QPixmap undeletePicture(int size, qreal ratio)
{
    QPixmap result = standard(QStyle::SP_FileIcon, size, ratio);
    QPainter p(&result);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x10, 0x90, 0x20), size / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal x = size * 0.7;
    p.drawLine(QPointF(x, size * 0.95), QPointF(x, size * 0.4));
    p.drawLine(QPointF(x, size * 0.4), QPointF(x - size * 0.22, size * 0.62));
    p.drawLine(QPointF(x, size * 0.4), QPointF(x + size * 0.22, size * 0.62));
    return result;
}

QPixmap toolPicture(ToolImage image, qreal ratio)
{
    constexpr int tool = 20;
    switch (image) {
    case kImgRefresh: return standard(QStyle::SP_BrowserReload, tool, ratio);
    case kImgUndelete: return undeletePicture(tool, ratio);
    case kImgProperties: return standard(QStyle::SP_FileDialogInfoView, tool, ratio);
    case kImgViews: return standard(QStyle::SP_FileDialogListView, tool, ratio);
    case kImgHelp: return standard(QStyle::SP_MessageBoxQuestion, tool, ratio);
    case kImgUp: return standard(QStyle::SP_FileDialogToParent, tool, ratio);
    }
    return {};
}

ImageLists draw()
{
    ImageLists lists;
    const qreal own = qApp->devicePixelRatio();
    for (std::size_t i = 0; i < lists.imgLo.size(); ++i) {
        lists.imgLo[i] = toolPicture(static_cast<ToolImage>(i), own);
        lists.imgHi[i] = highlighted(lists.imgLo[i]);
    }
    lists.imgDir = kindPictures(16, own);
    lists.imgLargeDir = kindPictures(32, own);
    for (const qreal ratio : ratios()) {
        for (std::size_t i = 0; i < lists.toolIcons.size(); ++i) {
            const QPixmap picture = toolPicture(static_cast<ToolImage>(i), ratio);
            lists.toolIcons[i].addPixmap(picture);
            lists.toolIcons[i].addPixmap(highlighted(picture), QIcon::Active);
        }
        for (const int size : {16, 32}) {
            const std::array<QPixmap, 4> pictures = kindPictures(size, ratio);
            for (std::size_t kind = 0; kind < pictures.size(); ++kind)
                lists.kindIcons[kind].addPixmap(pictures[kind]);
            lists.partlyOverwrittenIcon.addPixmap(
                crossedOut(standard(QStyle::SP_FileIcon, size, ratio), QColor(0xE0, 0x80, 0x00)));
        }
    }
    return lists;
}

} // namespace

QIcon ImageLists::ToolIcon(ToolImage image) const { return toolIcons[image]; }

QIcon ImageLists::KindIcon(EntryKind kind) const { return kindIcons[kind]; }

QIcon ImageLists::DriveIcon(DriveType type) const
{
    switch (type) {
    case DriveType::Removable: return QApplication::style()->standardIcon(QStyle::SP_DriveFDIcon);
    case DriveType::CdRom: return QApplication::style()->standardIcon(QStyle::SP_DriveCDIcon);
    case DriveType::Remote: return QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
    default: return QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
    }
}

QIcon ImageLists::ProgramIcon() const
{
    // The program's own icon, drawn from SVG; should Qt's SVG plugin be
    // missing, the undelete picture stands in for it.
    QIcon icon(QStringLiteral(":/kestrine.svg"));
    if (!icon.pixmap(32, 32).isNull())
        return icon;
    QIcon drawn;
    for (int size : {16, 32, 48})
        for (const qreal ratio : ratios())
            drawn.addPixmap(undeletePicture(size, ratio));
    return drawn;
}

namespace {
std::unique_ptr<ImageLists>& drawn()
{
    static std::unique_ptr<ImageLists> lists;
    return lists;
}
} // namespace

const ImageLists& Images()
{
    // Pixmaps must not outlive the application object: they are let go in
    // its destructor, and drawn again should another one be made.
    if (!drawn()) {
        registerResources();
        drawn() = std::make_unique<ImageLists>(draw());
        qAddPostRoutine([] { drawn().reset(); });
    }
    return *drawn();
}

} // namespace kestrine
