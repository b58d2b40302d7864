// What the window keeps from one run to the next, in
// ~/.config/kestrine/kestrine.conf ($XDG_CONFIG_HOME first): the code page
// of 8.3 names, the folder recovered files were saved in last, the one
// Recover All wrote into last, and the window's looks: its place and size,
// the view style, the preview pane.
#pragma once

#include <QSettings>

namespace kestrine {

inline QSettings KeptSettings() { return QSettings(QStringLiteral("kestrine"), QStringLiteral("kestrine")); }

} // namespace kestrine
