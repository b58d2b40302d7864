#include "window/Texts.h"

#include <QScreen>
#include <QWidget>

namespace kestrine {

void CentreOnScreen(QWidget* window)
{
    if (const QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

} // namespace kestrine
