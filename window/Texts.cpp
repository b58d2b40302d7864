/*
 * Puts an entry set's fault bits into words and centres windows; the two helpers share no state.
 */
#include "window/Texts.h"

#include "volume/DirectoryScanner.h"

#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace kestrine {

QString SetFaultText(std::uint8_t fault)
{
    QStringList found;
    if ((fault & kSetChecksumFails) != 0)
        found << QStringLiteral("fails its checksum");
    if ((fault & kSetNameHashFails) != 0)
        found << QStringLiteral("fails its name hash");
    if ((fault & kSetCut) != 0)
        found << QStringLiteral("was cut short");
    return found.join(QStringLiteral("; "));
}

void CentreOnScreen(QWidget* window)
{
    // The available geometry leaves out task bars, and its centre includes the screen's own
    // offset, so second monitors work too.
    if (const QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

} // namespace kestrine
