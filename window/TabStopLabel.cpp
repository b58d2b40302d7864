/*
 * Draws plain text in columns set by its tabs and shortens lines that are too wide for the label.
 * Measuring, fitting and painting all place their pieces through layOutLine, so the widths
 * measured match what is drawn. Shortened lines are not stored but worked out at each paint, so
 * they follow a change of width.
 */
#include "window/TabStopLabel.h"

#include <QPainter>

namespace kestrine {

TabStopLabel::TabStopLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// The lower bound of 1 keeps the stop above 0, since layOutLine divides by it.
int TabStopLabel::TabStop() const { return 8 * qMax(1, fontMetrics().averageCharWidth()); }

// Returns where the line ends; with an empty `place` it only measures.
int TabStopLabel::layOutLine(const QString& line, const std::function<void(int x, const QString& piece)>& place) const
{
    const QFontMetrics metrics = fontMetrics();
    const int tab = TabStop();
    int x = 0;
    const QStringList pieces = line.split(QLatin1Char('\t'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            x = (x / tab + 1) * tab; // on to the next stop past the text so far
        if (place)
            place(x, pieces[i]);
        x += metrics.horizontalAdvance(pieces[i]);
    }
    return x;
}

QString TabStopLabel::fitted(const QString& line) const
{
    const int width = contentsRect().width();
    if (layOutLine(line, {}) <= width)
        return line;
    // The value after the last tab is shortened to the room left after
    // the stop where it begins; a line with no room left for it at all is
    // cut at its end.
    const qsizetype tab = line.lastIndexOf(QLatin1Char('\t'));
    if (tab >= 0) {
        const QString head = line.left(tab + 1);
        // `head` keeps its tab, so splitting it yields an empty last piece and the measure ends on
        // the stop itself.
        const int room = width - layOutLine(head, {}); // the stop where the value begins
        // Below four average characters, negative room included, the value is not shortened by
        // itself.
        if (room >= 4 * fontMetrics().averageCharWidth())
            return head + fontMetrics().elidedText(line.mid(tab + 1), Qt::ElideMiddle, room);
    }
    return fontMetrics().elidedText(line, Qt::ElideRight, width);
}

QStringList TabStopLabel::ShownLines() const
{
    QStringList lines = text().split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = fitted(line);
    return lines;
}

QStringList TabStopLabel::ShortenedLines() const
{
    QStringList shortened;
    for (const QString& line : text().split(QLatin1Char('\n')))
        if (fitted(line) != line)
            shortened << line;
    return shortened;
}

QSize TabStopLabel::sizeHint() const
{
    const QStringList lines = text().split(QLatin1Char('\n'));
    int width = 0;
    // Measures the full lines, not the fitted ones, so the hint does not depend on the present
    // width.
    for (const QString& line : lines)
        width = qMax(width, layOutLine(line, {}));
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(),
            static_cast<int>(lines.size()) * fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
}

QSize TabStopLabel::minimumSizeHint() const { return sizeHint(); }

void TabStopLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRect(contentsRect());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QFontMetrics metrics = fontMetrics();
    const QRect area = contentsRect();
    // drawText takes the baseline, so the first line starts one ascent below the top.
    int baseline = area.top() + metrics.ascent();
    for (const QString& line : ShownLines()) {
        layOutLine(line,
                   [&](int x, const QString& piece) { painter.drawText(QPoint(area.left() + x, baseline), piece); });
        baseline += metrics.lineSpacing();
    }
}

} // namespace kestrine
