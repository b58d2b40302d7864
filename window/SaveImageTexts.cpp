/*
 * Words everything the user reads while a drive is imaged, from the offered file name to the
 * closing summary. Nothing is stored between calls: each text is made afresh from its arguments,
 * so a progress text needs only the latest ImagingProgress. The drive is passed to the progress
 * and summary texts as finished text, not as a Drive.
 */
#include "window/SaveImageTexts.h"

#include "window/BackgroundWork.h"

#include <QFile>

#include <cmath>

namespace kestrine {

namespace {

QString phaseText(const ImagingProgress& progress)
{
    switch (progress.phase) {
    case MapPhase::Copying: return QStringLiteral("Reading in large blocks, pass %1").arg(progress.pass);
    case MapPhase::Trimming: return QStringLiteral("Trimming the blocks that failed");
    case MapPhase::Scraping: return QStringLiteral("Reading the failed blocks sector by sector");
    default: return QStringLiteral("Finishing");
    }
}

QString bytesText(std::uint64_t bytes) { return QStringLiteral("%1 bytes (%2)").arg(bytes).arg(SizeText(bytes)); }

} // namespace

QString OfferedImageName(char letter) { return QChar::fromLatin1(letter) + QStringLiteral("-drive.img"); }

QString MapPathFor(const QString& image) { return image + QStringLiteral(".map"); }

QString ImagedDriveText(const Drive& drive)
{
    QString text = QChar::fromLatin1(drive.Letter) + QLatin1Char(':');
    // Partition 0 adds nothing and leaves just the letter and colon. The path is filled in last,
    // so a "%1" within it is not taken for a marker.
    if (drive.Partition != 0)
        text += QStringLiteral(" (partition %1 of %2)")
                    .arg(drive.Partition)
                    .arg(QFile::decodeName(QByteArray::fromStdString(drive.Backing)));
    return text;
}

QString SaveImageDialogTitle(const Drive& drive)
{
    return QStringLiteral("Save Image of %1 \u2014 the map goes beside the image as IMAGE.map; the same file again "
                          "goes on from it")
        .arg(ImagedDriveText(drive));
}

QString TimeLeftText(double seconds)
{
    // Negative estimates are raised to 0 before the conversion to unsigned, which could not hold
    // them. Rounding up makes 0.2 seconds read as 1.
    const auto whole = static_cast<std::uint64_t>(std::ceil(std::max(seconds, 0.0)));
    if (whole < 60)
        return QStringLiteral("about %1 s left").arg(whole);
    // Adding 30 rounds to the nearest minute: 89 s gives 119 / 60 = 1, and 90 s gives 120 / 60 =
    // 2.
    if (whole < 3600)
        return QStringLiteral("about %1 min left").arg((whole + 30) / 60);
    return QStringLiteral("about %1 h %2 min left").arg(whole / 3600).arg((whole % 3600 + 30) / 60);
}

QString ImagingProgressText(const QString& drive, const QString& image, const ImagingProgress& progress)
{
    // Returning here also keeps a size of 0 out of the division below.
    if (progress.size == 0) // not heard from yet: the drive is being opened
        return QStringLiteral("Saving an image of %1 to %2\nOpening the drive\u2026").arg(drive, image);
    // The cast cuts off the fraction, so 999 of 1000 bytes shows 99%, not 100%.
    const int percent =
        static_cast<int>(100.0 * static_cast<double>(progress.rescued) / static_cast<double>(progress.size));
    QString text = QStringLiteral("Saving an image of %1 to %2\n%3\nRescued %4 of %5 (%6%)\n")
                       .arg(drive, image, phaseText(progress), SizeText(progress.rescued), SizeText(progress.size))
                       .arg(percent);
    // Goes by errorAreas, whereas the final summary goes by badAreas.
    if (progress.errorAreas == 0)
        text += QStringLiteral("No area has failed to read");
    else
        text += QStringLiteral("%1 area(s) failed to read; bad sectors so far: %2")
                    .arg(progress.errorAreas)
                    .arg(SizeText(progress.badBytes));
    if (progress.rate > 0)
        text += QStringLiteral("\n%1/s").arg(SizeText(static_cast<std::uint64_t>(progress.rate)));
    if (progress.secondsLeft)
        text += QStringLiteral(", ") + TimeLeftText(*progress.secondsLeft);
    return text;
}

QString ImagingSummaryText(const QString& drive, const QString& image, const QString& map, const ImagingResult& result)
{
    const ImagingProgress& last = result.last;
    QString text;
    // Every outcome other than Cancelled is worded as a saved image; whether sectors were bad is
    // told by badAreas, not by the outcome.
    if (result.outcome == ImagingOutcome::Cancelled) {
        // One arg call fills all four markers at once, so a "%1" in the image's path stays as it
        // is.
        text = QStringLiteral("Save Image of %1 cancelled: %2 of %3 rescued into %4. Save Image to the same file "
                              "again goes on from where it stopped")
                   .arg(drive, SizeText(last.rescued), SizeText(last.size), image);
    } else {
        text = QStringLiteral("Saved the image of %1, %2, to %3").arg(drive, bytesText(last.size), image);
        if (result.resumed)
            text += QStringLiteral(", gone on with from its map");
        if (last.badAreas == 0)
            text += QStringLiteral("; every sector was read");
        else
            text +=
                QStringLiteral("; %1 bad area(s) (%2) left as zeros").arg(last.badAreas).arg(bytesText(last.badBytes));
    }
    return text + QStringLiteral("; map: ") + map;
}

} // namespace kestrine
