// What the main window keeps of its looks from one run to the next: where
// it stood and how large it was, the view style of the list, and whether
// the preview pane was shown and where. Kept when the window is closed,
// brought back when the next one is made.
#include "window/Form1.h"

#include "window/KeptSettings.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>

namespace kestrine {

namespace {

const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kStateKey = QStringLiteral("window/state");
const QString kViewStyleKey = QStringLiteral("window/viewStyle");

} // namespace

void TForm1::restoreLooks()
{
    const QSettings kept = KeptSettings();
    // A geometry that no longer fits any screen is moved onto one by Qt.
    restoreGeometry(kept.value(kGeometryKey).toByteArray());
    restoreState(kept.value(kStateKey).toByteArray());
    const QString style = kept.value(kViewStyleKey).toString();
    for (QAction* item : viewStyles->actions())
        if (item->objectName() == style && !item->isChecked())
            item->trigger();
}

void TForm1::keepLooks() const
{
    QSettings kept = KeptSettings();
    kept.setValue(kGeometryKey, saveGeometry());
    kept.setValue(kStateKey, saveState());
    if (const QAction* style = viewStyles->checkedAction())
        kept.setValue(kViewStyleKey, style->objectName());
}

void TForm1::closeEvent(QCloseEvent* event)
{
    keepLooks();
    QMainWindow::closeEvent(event);
}

} // namespace kestrine
