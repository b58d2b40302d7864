// TabStopLabel: a label for texts laid out with tabs and line breaks, such as the
// properties dialog's. Every line feed starts a new line; a tab moves on to
// the next tab stop; nothing is wrapped, and a label of fixed size clips
// what does not fit.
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays out one line: hands each piece between tabs to `place` with the
    // x where it starts, and returns the width of the whole line.
    int layOutLine(const QString& line, const std::function<void(int x, const QString& piece)>& place) const;
};

} // namespace kestrine
