// TabStopLabel: a label for texts laid out with tabs and line breaks, such as the
// properties dialog's. Every line feed starts a new line; a tab moves on to
// the next tab stop; nothing is wrapped. A line too long for the label
// (a long name, a deep path) is shown shortened in its middle, with "…"
// where the cut is, so that both its start and its end (a name's
// extension) stay in sight.
//
// The tab stops stand every eight average character widths of the label's
// font, the rule the texts were laid out for: "Size:\t\t" and
// "First Cluster:\t" then reach the same column. (Qt's own stops are a
// fixed 80 pixels, which would put some values one column further.)
#pragma once

#include <QLabel>

#include <functional>

namespace kestrine {

class TabStopLabel final : public QLabel {
    Q_OBJECT

public:
    explicit TabStopLabel(QWidget* parent = nullptr);

    // The distance between two tab stops, in pixels.
    int TabStop() const;

    // The lines as they are drawn at the label's present width.
    QStringList ShownLines() const;
    // The lines that had to be shortened, whole.
    QStringList ShortenedLines() const;

    // Sized for the whole text, however long its lines.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays out one line: hands each piece between tabs to `place` with the
    // x where it starts, and returns the width of the whole line.
    int layOutLine(const QString& line, const std::function<void(int x, const QString& piece)>& place) const;
    // `line` shortened to the label's width, or as it is when it fits.
    QString fitted(const QString& line) const;
};

} // namespace kestrine
