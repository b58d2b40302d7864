// Save Image…: the chosen drive's bytes copied into an image file, with a
// ddrescue map of what was read beside it, by the imaging core
// (platform/imaging/DiskImager.h) on a worker thread with its progress.
//
// What is imaged is the drive as the chooser lists it and the window reads
// it: a whole image or device, or for a partition that partition's bytes
// alone, so that the image opens as the same drive (as `dd if=/dev/sdb1`
// makes it). A whole card with its partition table is imaged from the
// command line (`kestrine-cli image /dev/sdb`).
//
// The map is the image's name and ".map", as `kestrine-cli image` names it.
// The image is never replaced: a file chosen again with its map beside it
// is gone on with from the map (the Save dialog therefore does not ask
// before "replacing" it), and one without a map is refused, the dialog
// offered again.
#include "window/Form1.h"

#include "platform/dos/SectorService.h"
#include "platform/imaging/DiskImager.h"
#include "window/BackgroundWork.h"
#include "window/DriveChooser.h"
#include "window/MessageBox.h"
#include "window/RecoverySaveDialog.h"
#include "window/SaveImageTexts.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include <mutex>

namespace kestrine {

namespace {

// How long the status bar shows the summary, in milliseconds.
constexpr int kSummaryShownFor = 30000;

// Hears the core on the worker: the counts go to the progress dialog, the
// dialog's Cancel back to the core.
class Listener final : public ImagingListener {
public:
    explicit Listener(WorkProgress& progress) : progress_(progress) {}

    void Progress(const ImagingProgress& now) override
    {
        progress_.bytes = now.size;
        progress_.bytesDone = now.size - std::min(now.size, now.pending);
        const std::lock_guard<std::mutex> lock(mutex_);
        last_ = now;
    }
    bool Cancelled() override { return progress_.cancel; }

    ImagingProgress Last() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }

private:
    WorkProgress& progress_;
    mutable std::mutex mutex_;
    ImagingProgress last_;
};

// Comment lines of the map: what made it, of what. A path is outside input:
// a line break in it would end the comment line, so control bytes go.
std::vector<std::string> mapHeading(const Drive& drive)
{
    std::string source = drive.Backing;
    for (char& c : source)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    std::vector<std::string> heading{" Mapfile. Created by Kestrine's Save Image of drive " +
                                         std::string(1, drive.Letter) + ":",
                                     " Source: " + source};
    if (drive.Partition != 0)
        heading.push_back(" Partition " + std::to_string(drive.Partition) + ", bytes " + std::to_string(drive.Offset) +
                          " to " + std::to_string(drive.Offset + drive.Length));
    return heading;
}

// Images `drive` as the window reads it: a whole source through
// ImageSource, which measures it and reads a device past its page cache; a
// partition as its window of the whole. The machine's own partitions are
// drives of their own device nodes, whole sources; only a partition of a
// whole disk named on the command line is read through the page cache, so
// that a bad sector there fails with the page around it.
ImagingResult imageDrive(const Drive& drive, const ImagingOptions& options, const SaveGuard& guard,
                         ImagingListener& listener)
{
    if (drive.Offset == 0 && drive.Length == 0)
        return ImageSource(drive.Backing, options, guard, listener);
    const Expected<std::unique_ptr<Backing>, std::string> backing = SectorService::OpenFileBacking(drive);
    if (!backing) {
        ImagingResult failed;
        failed.outcome = ImagingOutcome::CannotOpenSource;
        failed.error = drive.Backing + ": " + backing.error();
        return failed;
    }
    return ImageBacking(**backing, drive.Length != 0 ? drive.Length : drive.Size, 512, options, guard, listener);
}

} // namespace

void TForm1::cmdSaveImageClick()
{
    const kestrine::Drive* chosen = DriveCombo->CurrentDrive();
    if (chosen == nullptr)
        return;
    const Drive drive = *chosen;
    const QString driveText = ImagedDriveText(drive);

    // The chooser's drive is the one its change opened: the guard keeps the
    // image and its map off it, as off every drive of the command line.
    const SaveGuard guard = saveGuard();

    // The Save dialog of recovery, for the time of this command: its own
    // title, and no question before an existing file is chosen (its map
    // decides; nothing is replaced).
    const QString title = SaveDialog1->windowTitle();
    SaveDialog1->setWindowTitle(SaveImageDialogTitle(drive));
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, true);
    struct Restore {
        RecoverySaveDialog* dialog;
        QString title;
        ~Restore()
        {
            dialog->setWindowTitle(title);
            dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
        }
    } restore{SaveDialog1, title};

    QString offered = OfferedImageName(drive.Letter);
    for (;;) {
        SaveDialog1->FileName = QFileInfo(SaveDialog1->StartFolder() + QLatin1Char('/') + offered).absoluteFilePath();
        if (!SaveDialog1->Execute())
            return; // cancelled: nothing written, nothing said
        const QString image = QFileInfo(SaveDialog1->FileName).absoluteFilePath();
        const QString map = MapPathFor(image);
        offered = QFileInfo(image).fileName();

        ImagingOptions options;
        options.image = QFile::encodeName(image).toStdString();
        options.map = QFile::encodeName(map).toStdString();
        options.replace = Replace::Never;
        options.heading = mapHeading(drive);

        WorkProgress progress;
        Listener listener(progress);
        ImagingResult result;
        const WorkDialog dialog{"SaveImageProgress", QStringLiteral("Save Image"), true, [&](const WorkProgress&) {
                                    return ImagingProgressText(driveText, image, listener.Last());
                                }};
        runOffGuiThread(dialog, progress, [&] { result = imageDrive(drive, options, guard, listener); });

        switch (result.outcome) {
        case ImagingOutcome::Complete:
        case ImagingOutcome::BadSectorsRemain:
        case ImagingOutcome::Cancelled: {
            SaveDialog1->KeepFolder(QFileInfo(image).absolutePath());
            const QString summary = ImagingSummaryText(driveText, image, map, result);
            savedPathShown_->stop();
            statusPanel1->setText(summary);
            savedPathShown_->start(kSummaryShownFor);
            MessageBox(summary, result.outcome == ImagingOutcome::Complete ? MB_ICONINFORMATION : MB_ICONEXCLAMATION);
            return;
        }
        case ImagingOutcome::Refused:
            MessageBox(QStringLiteral("The image cannot be saved there: %1. Choose a folder on another drive.")
                           .arg(QString::fromLocal8Bit(result.error)),
                       MB_ICONERROR);
            continue;
        case ImagingOutcome::ImageExists:
            MessageBox(QStringLiteral("%1 is already there, with no map beside it (%2) to go on from; it is not "
                                      "replaced. Choose another name.")
                           .arg(image, map),
                       MB_ICONERROR);
            continue;
        case ImagingOutcome::CannotOpenSource:
        case ImagingOutcome::BadMap:
        case ImagingOutcome::WriteFailed: {
            QString text =
                QStringLiteral("Save Image of %1 failed: %2").arg(driveText, QString::fromLocal8Bit(result.error));
            // Stopped part way (a card pulled out, a full disk): the map
            // saved at the stop keeps what was read.
            if (result.last.size != 0 && QFileInfo::exists(map))
                text += QStringLiteral("\nThe map %1 keeps the %2 rescued so far: Save Image to the same file "
                                       "again goes on from it.")
                            .arg(map, SizeText(result.last.rescued));
            MessageBox(text, MB_ICONERROR);
            return;
        }
        }
    }
}

} // namespace kestrine
