// frmHelp: the user guide, inside the program. The guide is the README's
// sections for users (what the program does, the window, the command line,
// rescuing files, the limits), built into the program as a resource and
// shown as formatted text; the sections on installing and building are left
// out, and so are the pictures, which the README keeps beside it.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace kestrine {

// The user's sections of the README's Markdown: from its title up to the
// first section on installing or building, without picture lines.
QString UserGuideMarkdown(const QString& readme);

class TfrmHelp final : public QWidget {
    Q_OBJECT

public:
    explicit TfrmHelp(QWidget* parent = nullptr);

    // Shows the guide, or brings it to the front when it is already open.
    void ShowGuide();

    QTextBrowser* txtGuide = nullptr;
};

} // namespace kestrine
