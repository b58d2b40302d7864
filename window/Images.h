// The program's pictures, drawn once at start from the style's standard
// icons: the tool buttons' images (normal and highlighted), the four kinds
// of row at 16 and 32 pixels, the drive types, and the program's own icon.
// Each is drawn at the pixel size of the screen it is for (a picture of 16
// on a screen scaled by two holds 32 pixels), a deleted entry's red cross
// included, so none is stretched.
#pragma once

#include "platform/dos/DriveTable.h"
#include "volume/EntryRow.h"

#include <QIcon>
#include <QPixmap>

#include <array>

namespace kestrine {

// The tool buttons' image indexes.
enum ToolImage : int { kImgRefresh = 0, kImgUndelete = 1, kImgProperties = 2, kImgViews = 3, kImgHelp = 4, kImgUp = 5 };

struct ImageLists {
    std::array<QPixmap, 6> imgLo;       // 20 x 20, by ToolImage
    std::array<QPixmap, 6> imgHi;       // the same, highlighted for the button under the mouse
    std::array<QPixmap, 4> imgDir;      // 16 x 16, by EntryKind
    std::array<QPixmap, 4> imgLargeDir; // 32 x 32, by EntryKind
    // The same pictures drawn for plain, doubled and the application's own
    // screens, as icons that pick the one drawn for the screen they are on.
    std::array<QIcon, 6> toolIcons;
    std::array<QIcon, 4> kindIcons;
    // A deleted exFAT file that is Partly overwritten: an orange cross.
    QIcon partlyOverwrittenIcon;

    // A tool button's icon: imgLo normally, imgHi under the mouse.
    QIcon ToolIcon(ToolImage image) const;
    // A row's icon at both sizes, so that each view picks its own.
    QIcon KindIcon(EntryKind kind) const;
    QIcon DriveIcon(DriveType type) const;
    QIcon ProgramIcon() const;
};

// Drawn on first use; needs the application object.
const ImageLists& Images();

} // namespace kestrine
