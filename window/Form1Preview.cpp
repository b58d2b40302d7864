// The main window's preview pane: docked at the right of the list, shown
// and hidden by Views > Preview Pane (F3), off at start; it follows the
// selected row while it is shown.
#include "window/Form1.h"

#include "window/BackgroundWork.h"
#include "window/DirectoryList.h"
#include "window/PreviewPane.h"

#include <QAction>
#include <QDockWidget>
#include <QKeySequence>
#include <QMenu>

namespace kestrine {

void TForm1::buildPreview()
{
    dockPreview = new QDockWidget(QStringLiteral("Preview"), this);
    dockPreview->setObjectName(QStringLiteral("dockPreview"));
    dockPreview->setAllowedAreas(Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    dockPreview->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    pnlPreview = new PreviewPane(dockPreview);
    dockPreview->setWidget(pnlPreview);
    addDockWidget(Qt::RightDockWidgetArea, dockPreview);
    dockPreview->hide();

    // The dock's own action: its check mark follows the pane, however it
    // was closed.
    Preview1 = dockPreview->toggleViewAction();
    Preview1->setObjectName(QStringLiteral("Preview1"));
    Preview1->setText(QStringLiteral("Pre&view Pane"));
    Preview1->setShortcut(QKeySequence(Qt::Key_F3));
    addAction(Preview1); // its key works while the menu is closed
    QAction* before = mnuView->findChild<QAction*>(QStringLiteral("N4"));
    mnuView->insertAction(before, Preview1);
    mnuView->insertSeparator(before)->setObjectName(QStringLiteral("N5"));
    connect(dockPreview, &QDockWidget::visibilityChanged, this, [this] { updatePreview(); });
}

void TForm1::updatePreview()
{
    if (pnlPreview == nullptr)
        return;
    const std::optional<int> selected = lstDir->SelectedRow();
    if (dockPreview->isHidden() || !selected || !CurrentVolume) {
        pnlPreview->Clear();
        return;
    }
    pnlPreview->Show(lstDir->Model()->Row(*selected), *CurrentVolume);
}

// The FAT volume is read by one thread at a time. The preview reads it on
// the window's thread between events, and the event loop goes on while a
// worker reads (RunOffGuiThread): the preview's reads are stopped before
// the worker starts, and begun again once it is done.
void TForm1::runOffGuiThread(const WorkDialog& dialog, WorkProgress& progress, const std::function<void()>& work)
{
    if (pnlPreview != nullptr)
        pnlPreview->Clear();
    struct Resume {
        TForm1* form;
        ~Resume() { form->updatePreview(); }
    } resume{this};
    RunOffGuiThread(this, dialog, progress, work);
}

} // namespace kestrine
