// The words of Save Image…: the name offered for a drive's image, where its
// map goes, what the Save dialog and the progress dialog say, and the
// summary at the end. Kept apart from the work so that each reads in one
// place.
#pragma once

#include "platform/dos/DriveTable.h"
#include "platform/imaging/DiskImager.h"

#include <QString>

namespace kestrine {

// The name the Save dialog offers for drive `letter`'s image: "E-drive.img".
QString OfferedImageName(char letter);

// The map that goes beside `image`: its name and ".map" ("E-drive.img" →
// "E-drive.img.map"), as `kestrine-cli image` names it, so that either one
// goes on from what the other began.
QString MapPathFor(const QString& image);

// What is imaged, for the dialogs: "E:", and for a partition of a disk or
// image "E: (partition 1 of /home/me/card.img)".
QString ImagedDriveText(const Drive& drive);

// The Save dialog's title: the drive, where the map goes, and how to resume.
QString SaveImageDialogTitle(const Drive& drive);

// "about 3 min left" and the like.
QString TimeLeftText(double seconds);

// The progress dialog's text: the phase, the bytes rescued, the bad areas,
// the rate and the time left once they are known.
QString ImagingProgressText(const QString& drive, const QString& image, const ImagingProgress& progress);

// The summary of a run that ended (complete, with bad sectors, or
// cancelled): "Saved the image of E: ... map: PATH".
QString ImagingSummaryText(const QString& drive, const QString& image, const QString& map, const ImagingResult& result);

} // namespace kestrine
