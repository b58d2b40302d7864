// Small chores of the window, each done one way: disk bytes as text, and a
// window placed in the middle of its screen.
#pragma once

#include <QString>

#include <string>

class QWidget;

namespace kestrine {

// Texts made of plain bytes (sizes, times, conditions): each byte shown as
// the Latin-1 character of its code. Short names go through the code page
// (volume/CodePage.h) instead.
inline QString Latin1Text(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Moves a top-level window to the middle of the screen it is on.
void CentreOnScreen(QWidget* window);

} // namespace kestrine
