/*
 * Cuts the README resource down to its user sections and shows them in a text browser. The
 * constructor reads the resource as UTF-8 and sends it through UserGuideMarkdown, a single pass
 * over the lines that holds table rows back until their table ends. ShowGuide then only shows and
 * centres the finished window, or raises it.
 */
#include "window/UserGuide.h"

#include "window/MessageBox.h"
#include "window/Texts.h"

#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

// The resources of a static library must be registered by hand.
static void registerGuide() { Q_INIT_RESOURCE(guide); }

namespace kestrine {

namespace {

bool isDevelopersSection(const QString& line)
{
    return line.startsWith(QStringLiteral("## Installing")) || line.startsWith(QStringLiteral("## Building"));
}

bool showsPicture(const QString& line) { return line.contains(QStringLiteral("![")); }

bool isTableRow(const QString& line) { return line.trimmed().startsWith(QLatin1Char('|')); }

} // namespace

QString UserGuideMarkdown(const QString& readme)
{
    QStringList kept, table;
    bool begun = false, inCode = false;
    // A table goes whole or not at all: one with a picture in any row goes.
    const auto endTable = [&] {
        if (std::none_of(table.begin(), table.end(), showsPicture))
            kept << table;
        table.clear();
    };
    for (const QString& line : readme.split(QLatin1Char('\n'))) {
        if (!begun) {
            begun = line.startsWith(QStringLiteral("# "));
            if (!begun)
                continue; // the lines for developers above the title
        }
        // Flipped before the tests below, so a "## Building" line inside a code block does not end
        // the guide.
        if (line.startsWith(QStringLiteral("```")))
            inCode = !inCode;
        if (!inCode && isTableRow(line)) {
            table << line;
            continue;
        }
        // Flushed before the line itself is kept, so the order stays; an empty table adds nothing.
        endTable();
        if (!inCode && isDevelopersSection(line))
            break;
        if (inCode || !showsPicture(line))
            kept << line;
    }
    // A table on the last lines has no later line to flush it.
    endTable();
    return kept.join(QLatin1Char('\n'));
}

TfrmHelp::TfrmHelp(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // Must precede opening ":/README.md", which is not found until the resource is registered.
    registerGuide();
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(kApplicationTitle + QStringLiteral(" Help"));

    txtGuide = new QTextBrowser(this);
    txtGuide->setObjectName(QStringLiteral("txtGuide"));
    txtGuide->setOpenExternalLinks(true);
    QFile readme(QStringLiteral(":/README.md"));
    if (readme.open(QIODevice::ReadOnly))
        txtGuide->setMarkdown(UserGuideMarkdown(QString::fromUtf8(readme.readAll())));
    else
        txtGuide->setPlainText(QStringLiteral("The user guide is missing from this build."));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(txtGuide);
    // About eighty characters wide and two thirds as tall.
    const int character = txtGuide->fontMetrics().averageCharWidth();
    resize(88 * character, 60 * txtGuide->fontMetrics().lineSpacing());
}

void TfrmHelp::ShowGuide()
{
    // Centred only when it was hidden: an open window stays where the user moved it.
    if (!isVisible()) {
        show();
        CentreOnScreen(this);
    }
    raise();
    activateWindow();
}

} // namespace kestrine
