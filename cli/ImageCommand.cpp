// `kestrine-cli image SOURCE OUT.img [--map OUT.map]`: SOURCE copied sector
// for sector into OUT.img, the bad sectors left zeros, with a map of what
// was read that GNU ddrescue and ddrescuelog read too. Run again with the
// same map, it goes on where it stopped.
#include "cli/ImageCommand.h"

#include "cli/ExitCodes.h"
#include "cli/ListingFields.h"
#include "cli/Source.h"
#include "platform/drives/SystemDrives.h"
#include "platform/imaging/DiskImager.h"
#include "platform/output/InterruptCleanup.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kestrine::cli {

namespace {

std::string duration(double seconds)
{
    const auto s = static_cast<std::uint64_t>(std::llround(seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lluh %02llum", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s / 60 % 60));
    else if (s >= 60)
        std::snprintf(text, sizeof text, "%llum %02llus", static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%llus", static_cast<unsigned long long>(s));
    return text;
}

const char* phaseName(MapPhase phase)
{
    switch (phase) {
    case MapPhase::Copying: return "copying";
    case MapPhase::Trimming: return "trimming";
    case MapPhase::Scraping: return "scraping";
    case MapPhase::Finished: return "finished";
    default: return "";
    }
}

// One line on the terminal, rewritten in place.
class ProgressLine final : public ImagingListener {
public:
    ProgressLine(bool shown, std::ostream& err) : shown_(shown), err_(err) {}

    void Progress(const ImagingProgress& p) override
    {
        if (!shown_)
            return;
        const double percent =
            p.size == 0 ? 100.0 : 100.0 * static_cast<double>(p.rescued) / static_cast<double>(p.size);
        char share[16];
        std::snprintf(share, sizeof share, "%.2f%%", percent);
        err_ << "\r" << phaseName(p.phase) << ": rescued " << HumanSize(p.rescued) << " of " << HumanSize(p.size)
             << " (" << share << "), " << p.errorAreas << " error area(s), " << HumanSize(p.badBytes) << " bad, "
             << HumanSize(static_cast<std::uint64_t>(p.rate)) << "/s";
        if (p.secondsLeft)
            err_ << ", " << duration(*p.secondsLeft) << " left";
        err_ << "\x1B[K" << std::flush;
        drawn_ = true;
    }

    // Ctrl-C, SIGTERM or SIGHUP, kept while the imaging runs: it stops
    // before its next read and saves the map.
    bool Cancelled() override { return DeferInterrupts::Caught() != 0; }

    void Clear()
    {
        if (drawn_)
            err_ << "\r\x1B[K" << std::flush;
    }

private:
    bool shown_;
    std::ostream& err_;
    bool drawn_ = false;
};

void printSummary(const ImagingOptions& imaging, const ImagingProgress& p, std::ostream& out)
{
    out << "image: " << EscapeField(imaging.image) << '\n'
        << "map: " << EscapeField(imaging.map) << '\n'
        << "size: " << p.size << " bytes\n"
        << "rescued: " << p.rescued << " bytes\n"
        << "bad areas: " << p.badAreas << '\n'
        << "bad bytes: " << p.badBytes << '\n';
}

int exitCodeOf(ImagingOutcome outcome)
{
    switch (outcome) {
    case ImagingOutcome::Complete: return kExitDone;
    case ImagingOutcome::BadSectorsRemain: return kExitPartiallyDestroyed;
    case ImagingOutcome::CannotOpenSource:
    case ImagingOutcome::BadMap: return kExitCannotOpen;
    case ImagingOutcome::Cancelled:
    case ImagingOutcome::Refused:
    case ImagingOutcome::ImageExists:
    case ImagingOutcome::WriteFailed: break;
    }
    return kExitWriteFailed;
}

} // namespace

int RunImage(const ImageOptions& options, std::ostream& out, std::ostream& err)
{
    ImagingOptions imaging;
    imaging.image = options.image;
    imaging.map = options.map.empty() ? options.image + ".map" : options.map;
    imaging.replace = options.force ? Replace::Allowed : Replace::Never;
    // The map's heading says what it is the map of; the names are escaped
    // as every name we print is, so a line break in one cannot end the
    // comment.
    imaging.heading = {"Source: " + EscapeField(options.source), "Image: " + EscapeField(options.image)};

    const SaveGuard guard({options.source});
    ProgressLine line(options.progress, err);
    ImagingResult result;
    {
        const DeferInterrupts stop;
        result = ImageSource(options.source, imaging, guard, line);
        line.Clear();
        // Stopped by a signal: the map says what was read, and running the
        // same command again goes on from there. The program then ends as
        // the signal would have.
        if (const int signal = DeferInterrupts::Caught(); signal != 0) {
            if (result.outcome == ImagingOutcome::Cancelled) {
                printSummary(imaging, result.last, out);
                out.flush();
                err << "kestrine-cli: " << EscapeField(options.source) << ": stopped by SIG" << sigabbrev_np(signal)
                    << "; the map " << EscapeField(imaging.map)
                    << " holds what was read: run the same command again to go on" << std::endl;
            }
            DeferInterrupts::EndAsCaught();
        }
    }

    switch (result.outcome) {
    case ImagingOutcome::Complete:
    case ImagingOutcome::BadSectorsRemain: break;
    case ImagingOutcome::ImageExists:
        throw CommandError{kExitWriteFailed, result.error + "; use --force to start it afresh"};
    default: throw CommandError{exitCodeOf(result.outcome), result.error};
    }

    const ImagingProgress& p = result.last;
    printSummary(imaging, p, out);
    if (result.outcome == ImagingOutcome::BadSectorsRemain)
        err << "kestrine-cli: " << EscapeField(options.source) << ": " << p.badBytes << " bytes in " << p.badAreas
            << " area(s) could not be read; they are zeros in the image\n";
    return exitCodeOf(result.outcome);
}

} // namespace kestrine::cli
