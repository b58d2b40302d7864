// Small chores of the window, each done one way: disk bytes as text, and a
// window placed in the middle of its screen.
#pragma once

#include <QString>

#include <string>

class QWidget;

namespace kestrine {

// Short names, times and the path keep the disk's raw bytes; each byte is
// shown as the Latin-1 character of its code.
inline QString Latin1Text(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Moves a top-level window to the middle of the screen it is on.
void CentreOnScreen(QWidget* window);

} // namespace kestrine
