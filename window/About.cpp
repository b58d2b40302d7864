#include "window/About.h"

#include "window/Images.h"
#include "window/MessageBox.h"
#include "window/Texts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrine {

// The project has no home page yet: the foot line names the project and
// its licence rather than point anywhere.
const char* const kAboutFootText = "Kestrine - MIT License";

namespace {

const char* const kCredits = "Lists the directories of FAT12, FAT16, FAT32 and exFAT volumes with their deleted "
                             "entries, and recovers deleted files into new files of your choosing. The "
                             "volume being examined is only ever read.\n\n"
                             "Written by the Kestrine developers.";

} // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(kApplicationTitle);
    // A title bar without buttons: OK is the one way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("aboutPanel"));
    // An etched frame: a lowered outer bevel around a raised inner one.
    panel->setFrameStyle(QFrame::Box | QFrame::Sunken);

    auto* icon = new QLabel(panel);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setPixmap(Images().ProgramIcon().pixmap(32, 32));
    icon->setFixedSize(32, 32);

    auto* title = new QLabel(QStringLiteral("Kestrine ") + QString::fromLatin1(KESTRINE_VERSION), panel);
    title->setObjectName(QStringLiteral("lblProductName"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(23);
    title->setFont(titleFont);
    // The colours come from the desktop's palette, so that the box reads as
    // well on a dark desktop as on a light one: the title in the palette's
    // text colour, the foot line as a link is drawn, on the panel's own
    // background.

    auto* credits = new QLabel(QString::fromLatin1(kCredits), panel);
    credits->setObjectName(QStringLiteral("lblCredits"));
    credits->setWordWrap(true);

    auto* foot = new QLineEdit(QString::fromLatin1(kAboutFootText), panel);
    foot->setObjectName(QStringLiteral("lblFoot"));
    foot->setReadOnly(true);
    foot->setFrame(false);
    foot_ = foot;
    colourFoot();

    auto* heading = new QHBoxLayout;
    heading->addWidget(icon, 0, Qt::AlignTop);
    heading->addSpacing(12);
    heading->addWidget(title, 1, Qt::AlignVCenter);
    auto* inPanel = new QVBoxLayout(panel);
    inPanel->addLayout(heading);
    inPanel->addSpacing(6);
    inPanel->addWidget(credits);
    inPanel->addStretch(1);
    inPanel->addWidget(foot);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addWidget(ok, 0, Qt::AlignHCenter);

    setFixedSize(430, 238);
    CentreOnScreen(this);
}

void TfrmAbout::colourFoot()
{
    QPalette linkLike = palette();
    linkLike.setColor(QPalette::Text, linkLike.color(QPalette::Link));
    linkLike.setColor(QPalette::Base, linkLike.color(QPalette::Window));
    foot_->setPalette(linkLike);
}

void TfrmAbout::showEvent(QShowEvent* event)
{
    colourFoot();
    QDialog::showEvent(event);
}

} // namespace kestrine
