// Small chores of the window, each done one way: disk bytes as text, and a
// window placed in the middle of its screen.
#pragma once

#include <QString>

#include <cstdint>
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

// What an exFAT entry set's own checks found (SetFault), as the tool tip
// and the Properties dialog say it: "fails its checksum", "fails its name
// hash", "was cut short", joined by "; ". Empty for a sound set (and every
// FAT entry).
QString SetFaultText(std::uint8_t fault);
// Said after it: what the fault means to the user.
inline const QString kSetFaultMeaning = QStringLiteral("its name or size may be damaged");

// Moves a top-level window to the middle of the screen it is on.
void CentreOnScreen(QWidget* window);

} // namespace kestrine
