#include "window/Properties.h"

#include "window/Images.h"
#include "window/TabStopLabel.h"
#include "window/Texts.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

namespace kestrine {

QString InformationText(const EntryRow& row)
{
    QString text = QStringLiteral("Long name:\t") +
                   QString::fromUtf16(row.LongName.data(), static_cast<qsizetype>(row.LongName.size()));
    if (row.LongNameIncomplete)
        text += QStringLiteral(" (incomplete)");
    // The three times, local as FAT keeps them; one never set stays empty.
    // A modification time that names no real moment is shown as listed.
    const std::optional<FatDateTime> modified = ModifiedAt(row.Times);
    text += QStringLiteral("\n\nCreated:\t") +
            QString::fromStdString(DisplayText(CreatedAt(row.Times), TimeDetail::Centisecond));
    text += QStringLiteral("\nModified:\t") +
            (modified ? QString::fromStdString(DisplayText(modified, TimeDetail::Second)) : Latin1Text(row.Modified));
    text +=
        QStringLiteral("\nAccessed:\t") + QString::fromStdString(DisplayText(AccessedOn(row.Times), TimeDetail::Day));
    text += QStringLiteral("\n\nSize:\t\t") + QString::number(row.Data.Size) + QStringLiteral(" byte(s)");
    text += QStringLiteral("\n\nFirst Cluster:\t") + QString::number(row.Data.FirstCluster);
    // A deleted FAT32 entry whose high word was cleared: the cluster is the
    // best of its candidates, said on the same line so the text keeps its
    // thirteen lines.
    if (row.Data.FirstClusterInferred)
        text += QStringLiteral(" (inferred)");
    switch (row.Kind) {
    case kFile: text += QStringLiteral("\n\nType:\t\tFile"); break;
    case kDirectory: text += QStringLiteral("\n\nType:\t\tDirectory"); break;
    case kDeletedFile: text += QStringLiteral("\n\nType:\t\tDeleted file"); break;
    case kDeletedDirectory: text += QStringLiteral("\n\nType:\t\t Deleted directory"); break;
    }
    if (row.Kind > kDirectory)
        text += QStringLiteral("\n\nCondition:\t") + Latin1Text(row.Condition);
    if (const QString fault = SetFaultText(row.SetFault); !fault.isEmpty())
        text += QStringLiteral("\n\nEntry set:\t") + fault + QStringLiteral(":\n\t\t") + kSetFaultMeaning;
    return text;
}

QString RecoveryText(const RecoveryPlan& plan, bool covered)
{
    QString text = QStringLiteral("Content:\t") + QString::fromStdString(PlanText(plan));
    text += QStringLiteral("\n\nClusters:\t") + QString::fromStdString(RunsText(plan.Runs));
    if (plan.FromSearch)
        text += QStringLiteral("\n\nThe clusters come from the fragment search: the free clusters after the first "
                               "one gave bytes that the check of the file's type refused.");
    else if (plan.PartiallyDestroyed && covered)
        text += QStringLiteral("\n\nSome of the clusters are in use again: they hold another file's bytes now.");
    else if (plan.PartiallyDestroyed)
        text += QStringLiteral("\n\nThe free clusters ran out before the file's size was covered.");
    return text;
}

namespace {

// A horizontal rule: the top line of a bevel.
QFrame* rule(const char* name, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

TabStopLabel* label(const char* name, QWidget* parent)
{
    auto* text = new TabStopLabel(parent);
    text->setObjectName(QString::fromLatin1(name));
    return text;
}

} // namespace

TfrmProperties::TfrmProperties(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmProperties"));
    setWindowTitle(QStringLiteral("Properties"));
    // A dialog frame whose title bar has the close box alone.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    TabbedNotebook1 = new QTabWidget(this);
    TabbedNotebook1->setObjectName(QStringLiteral("TabbedNotebook1"));
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("General"));
    TabbedNotebook1->addTab(page, QStringLiteral("General"));

    Image1 = new QLabel(page);
    Image1->setObjectName(QStringLiteral("Image1"));
    lblName = label("lblName", page);
    Bevel1 = rule("Bevel1", page);
    lblInfo = label("lblInfo", page);
    Bevel2 = rule("Bevel2", page);
    lblPath = label("lblPath", page);

    Recovery = new QWidget;
    Recovery->setObjectName(QStringLiteral("Recovery"));
    TabbedNotebook1->addTab(Recovery, QStringLiteral("Recovery"));
    lblRecovery = new QLabel(Recovery);
    lblRecovery->setObjectName(QStringLiteral("lblRecovery"));
    lblRecovery->setWordWrap(true);
    lblRecovery->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblRecovery->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true); // Enter presses it
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    layOut(13);
    CentreOnScreen(this);
}

// The places below are in pixels for a small font. The information text is
// thirteen lines (more for a damaged exFAT entry set) and the path one;
// where the desktop's font or the text needs more height than that, the
// labels grow and everything below them moves down with the dialog's foot.
// Widths stay: the labels shorten long lines.
void TfrmProperties::layOut(int infoLines)
{
    const int line = fontMetrics().lineSpacing();
    const int infoHeight = qMax(153 + (infoLines - 13) * line, infoLines * line + 2);
    const int pathHeight = qMax(25, line + 2);
    const int grow = (infoHeight - 153) + (pathHeight - 25);
    // The page begins under the tabs, which may be taller than they were.
    const int tabs = qMax(0, TabbedNotebook1->tabBar()->sizeHint().height() - 20);
    const int buttonHeight = qMax(22, Button1->sizeHint().height());

    Image1->setGeometry(16, 24, 32, 32);
    lblName->move(80, 32); // beside the icon; it sizes itself to its text
    Bevel1->setGeometry(16, 72, 305, 2);
    lblInfo->setGeometry(16, 88, 305, infoHeight);
    Bevel2->setGeometry(16, 248 + infoHeight - 153, 305, 2);
    lblPath->setGeometry(16, 272 + infoHeight - 153, 305, pathHeight);
    lblRecovery->setGeometry(16, 24, 305, 248 + infoHeight - 153);
    TabbedNotebook1->setGeometry(6, 8, 345, 345 + grow + tabs);
    Button1->setGeometry(276, 360 + grow + tabs, 75, buttonHeight);
    setFixedSize(356, 360 + grow + tabs + buttonHeight + 7);
}

void TfrmProperties::ShowRow(const EntryRow& row, const QString& location, const QString& recovery)
{
    lblRecovery->setText(recovery);
    TabbedNotebook1->setTabVisible(TabbedNotebook1->indexOf(Recovery), !recovery.isEmpty());
    TabbedNotebook1->setCurrentIndex(0);
    lblName->setText(QString::fromStdString(row.ShortText));
    lblName->adjustSize();
    const QString info = InformationText(row);
    layOut(qMax(13, static_cast<int>(info.count(QLatin1Char('\n'))) + 1));
    lblInfo->setText(info);
    lblPath->setText(QStringLiteral("Path:\t") + location);
    // The labels keep their width, so the dialog never outgrows the screen:
    // a long name or path is shown shortened in its middle, and whole in
    // the label's tool tip.
    for (TabStopLabel* label : {lblInfo, lblPath}) {
        QString whole;
        for (const QString& line : label->ShortenedLines())
            whole += QStringLiteral("<p>") +
                     QString(line).replace(QLatin1Char('\t'), QLatin1Char(' ')).toHtmlEscaped() +
                     QStringLiteral("</p>");
        label->setToolTip(whole.isEmpty() ? QString() : QStringLiteral("<qt>") + whole + QStringLiteral("</qt>"));
    }
    // The large picture of the row's kind, on the page's own background.
    Image1->setPixmap(Images().imgLargeDir[static_cast<std::size_t>(row.Kind)]);
    exec();
}

bool TfrmProperties::FormKeyDown(int key)
{
    if (key != Qt::Key_Escape)
        return false;
    done(QDialog::Accepted); // as "&OK" does
    return true;
}

void TfrmProperties::keyPressEvent(QKeyEvent* event)
{
    if (!FormKeyDown(event->key()))
        QDialog::keyPressEvent(event);
}

} // namespace kestrine
