#include "platform/imaging/DiskImager.h"

#include "platform/output/GuardedFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrine {

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

ImagingResult failed(ImagingOutcome outcome, std::string error)
{
    ImagingResult result;
    result.outcome = outcome;
    result.error = std::move(error);
    return result;
}

bool writeAllAt(int fd, const std::uint8_t* data, std::size_t length, std::uint64_t at)
{
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, data, length, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        at += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool allZero(std::span<const std::uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Whether two paths name one file: the same file where both exist, else
// the same path once links and dots are resolved.
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea;
    std::error_code eb;
    const auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a), ea);
    const auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b), eb);
    return !ea && !eb && ca == cb;
}

// One run of the phases over a source, keeping the map and the image in step:
// a block is marked finished only once its bytes are written.
class Imager {
public:
    Imager(Backing& source, std::uint64_t size, unsigned sectorSize, const ImagingOptions& options,
           const SaveGuard& guard, ImagingListener& listener)
        : source_(source), size_(size), sector_(sectorSize), options_(options), guard_(guard), listener_(listener)
    {
        const std::uint64_t block = std::max<std::uint64_t>(options.blockBytes, sector_);
        blockBytes_ = (block + sector_ - 1) / sector_ * sector_;
        buffer_.reset(new (std::align_val_t{kAlignment}) std::uint8_t[static_cast<std::size_t>(blockBytes_)]);
    }

    ImagingResult Run();

private:
    enum class Read { Whole, Failed, Stopped };

    ImagingResult prepare();
    void copyPass(unsigned pass, std::uint64_t from, bool skipping);
    void trim();
    void scrape();
    // Reads [pos, pos + length) into the image; what is read is marked
    // finished, and the failed rest `onFailure`.
    Read readInto(std::uint64_t pos, std::uint64_t length, BlockStatus onFailure);
    bool stopping();
    void startPhase(MapPhase phase, unsigned pass);
    void tick(bool force);
    Expected<void, std::string> saveMap();
    ImagingProgress progress() const;

    Backing& source_;
    const std::uint64_t size_;
    const unsigned sector_;
    const ImagingOptions& options_;
    const SaveGuard& guard_;
    ImagingListener& listener_;
    std::uint64_t blockBytes_ = 0;
    // Aligned to a page, as reads that bypass the page cache (O_DIRECT)
    // need their memory to be.
    struct AlignedFree {
        void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{kAlignment}); }
    };
    static constexpr std::size_t kAlignment = 4096;
    std::unique_ptr<std::uint8_t[], AlignedFree> buffer_;

    RescueMap map_;
    int fd_ = -1;
    bool holesAreZero_ = false; // the image was made empty by this run: what is not written reads as zeros
    bool resumed_ = false;
    std::optional<ImagingOutcome> stop_;
    std::string error_;

    Clock::time_point start_ = Clock::now();
    Clock::time_point lastSave_ = start_;
    Clock::time_point lastProgress_ = start_;
    std::uint64_t rescuedAtStart_ = 0;
    std::uint64_t pendingAtStart_ = 0;
    std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_; // (when, rescued) over the last seconds
};

ImagingResult Imager::prepare()
{
    const std::string& image = options_.image;
    const std::string& mapPath = options_.map;
    if (image.empty() || mapPath.empty())
        return failed(ImagingOutcome::Refused, "the image and its map both need a name");
    if (sameFile(image, mapPath))
        return failed(ImagingOutcome::Refused, image + ": the image and its map cannot be one file");
    for (const std::string* path : {&image, &mapPath})
        if (const SaveVerdict verdict = guard_.Check(*path); !verdict.Allowed())
            return failed(ImagingOutcome::Refused, *path + ": " + verdict.reason);

    Expected<RescueMap, std::string> existing = LoadRescueMap(mapPath);
    if (!existing)
        return failed(ImagingOutcome::BadMap, existing.error());
    if (existing->Size() > 0) {
        if (existing->Size() != size_)
            return failed(ImagingOutcome::BadMap, mapPath + ": the map covers " + std::to_string(existing->Size()) +
                                                      " bytes, the source has " + std::to_string(size_) +
                                                      ": it is the map of another source");
        map_ = std::move(*existing);
        resumed_ = true;
    } else {
        map_ = RescueMap(size_);
    }

    const std::uint64_t finishedBefore = map_.Bytes(BlockStatus::Finished);
    // The image is made inside its folder as that folder was opened and
    // judged, so no file comes to be on the evidence before the guard has
    // seen where it goes, even if the folder's path changes meanwhile.
    const std::pair<std::string, std::string> target = SplitTarget(image);
    const std::string& name = target.second;
    const GuardedFolder folder = GuardedFolder::Open(target.first, guard_);
    if (folder.Opened().outcome != WriteOutcome::Written)
        return failed(folder.Opened().outcome == WriteOutcome::CannotOpen ? ImagingOutcome::WriteFailed
                                                                          : ImagingOutcome::Refused,
                      image + ": " +
                          (folder.Opened().outcome == WriteOutcome::CannotOpen ? folder.Opened().systemError
                                                                               : folder.Opened().reason));
    int fd;
    do {
        fd = ::openat(folder.Descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    const bool created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        if (!resumed_ && options_.replace == Replace::Never)
            return failed(ImagingOutcome::ImageExists,
                          image + ": exists, and there is no map " + mapPath + " to go on from");
        do {
            fd = ::openat(folder.Descriptor(), name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0)
        return failed(ImagingOutcome::WriteFailed, image + ": " + std::strerror(errno));
    fd_ = fd;
    const auto giveUp = [&](ImagingOutcome outcome, const std::string& why) {
        ::close(std::exchange(fd_, -1));
        if (created)
            ::unlinkat(folder.Descriptor(), name.c_str(), 0);
        return failed(outcome, why);
    };
    if (const SaveVerdict verdict = guard_.CheckOpened(fd_, image); !verdict.Allowed())
        return giveUp(ImagingOutcome::Refused, image + ": " + verdict.reason);
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return giveUp(ImagingOutcome::Refused, image + ": not a regular file");
    if (created && finishedBefore > 0)
        return giveUp(ImagingOutcome::BadMap, mapPath + ": the map says " + std::to_string(finishedBefore) +
                                                  " bytes are in the image, but there was no image " + image);

    // A fresh imaging starts from an empty file; one that goes on keeps
    // what the image holds. Either is made exactly as long as the source,
    // the new bytes a hole.
    if (!resumed_ && !created && ::ftruncate(fd_, 0) != 0)
        return giveUp(ImagingOutcome::WriteFailed, image + ": " + std::strerror(errno));
    holesAreZero_ = !resumed_ || (created && finishedBefore == 0);
    if (::fstat(fd_, &st) != 0 ||
        (static_cast<std::uint64_t>(st.st_size) != size_ && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0))
        return giveUp(ImagingOutcome::WriteFailed, image + ": " + std::strerror(errno));
    // The map is written before anything is read: a map that cannot be
    // written is found now, not after hours of reading.
    if (const Expected<void, std::string> saved = saveMap(); !saved)
        return giveUp(ImagingOutcome::WriteFailed, saved.error());
    return {};
}

ImagingResult Imager::Run()
{
    ImagingResult result = prepare();
    result.sectorSize = sector_;
    result.resumed = resumed_;
    if (fd_ < 0)
        return result;

    rescuedAtStart_ = map_.Bytes(BlockStatus::Finished);
    pendingAtStart_ = progress().pending;
    const MapPhase wasIn = map_.phase;
    const unsigned wasPass = map_.pass;
    const std::uint64_t wasAt = map_.currentPos;

    // A map saved in the first pass goes on from where it was; one saved
    // later skips the first pass, whose skipped areas the second reads.
    const bool inFirstPass = !resumed_ || (wasIn == MapPhase::Copying && wasPass == 1);
    // A stop keeps the map in the phase and pass it came in, so that going
    // on from it resumes there.
    if (inFirstPass)
        copyPass(1, resumed_ ? std::min(wasAt, size_) : 0, true);
    if (!stopping())
        copyPass(2, 0, false);
    if (!stopping())
        trim();
    if (!stopping())
        scrape();
    if (!stop_) {
        startPhase(MapPhase::Finished, 1);
        map_.currentPos = size_;
    }

    // The image's bytes reach the disk before the map that counts them.
    if (::fdatasync(fd_) != 0 && errno != EINVAL && !stop_) {
        stop_ = ImagingOutcome::WriteFailed;
        error_ = options_.image + ": " + std::strerror(errno);
    }
    if (::close(std::exchange(fd_, -1)) != 0 && !stop_) {
        stop_ = ImagingOutcome::WriteFailed;
        error_ = options_.image + ": " + std::strerror(errno);
    }
    // A map that cannot be saved fails even a stopped imaging: it is what
    // going on needs. The image's own failure, if any, is told first.
    if (const Expected<void, std::string> saved = saveMap(); !saved && stop_ != ImagingOutcome::WriteFailed) {
        stop_ = ImagingOutcome::WriteFailed;
        error_ = saved.error();
    }
    tick(true);

    result.last = progress();
    if (stop_) {
        result.outcome = *stop_;
        result.error = error_;
    } else {
        result.outcome = result.last.pending == 0 && result.last.badBytes == 0 ? ImagingOutcome::Complete
                                                                               : ImagingOutcome::BadSectorsRemain;
    }
    return result;
}

void Imager::copyPass(unsigned pass, std::uint64_t from, bool skipping)
{
    startPhase(MapPhase::Copying, pass);
    // After a failed block the first pass leaves a stretch untried, twice as
    // long after each further failure, up to a hundredth of the source (a
    // dead area is crossed in few reads); the next pass reads it.
    const std::uint64_t firstSkip = blockBytes_;
    const std::uint64_t largestSkip = std::max(firstSkip, size_ / 100 / sector_ * sector_);
    std::uint64_t skip = firstSkip;
    std::uint64_t pos = from;
    while (!stopping()) {
        const std::optional<MapBlock> block = map_.NextFrom(BlockStatus::NonTried, pos);
        if (!block)
            break;
        // Reads end on a multiple of the block size, so that they stay
        // aligned on the source once one is.
        const std::uint64_t start = block->pos;
        const std::uint64_t alignedEnd = (start / blockBytes_ + 1) * blockBytes_;
        const std::uint64_t end = std::min(block->End(), alignedEnd);
        const Read read = readInto(start, end - start, BlockStatus::NonTrimmed);
        if (read == Read::Stopped)
            break;
        pos = end;
        if (read == Read::Whole) {
            skip = firstSkip;
        } else if (skipping) {
            pos = std::min(size_, end + skip);
            skip = std::min(largestSkip, skip * 2);
        }
    }
}

void Imager::trim()
{
    startPhase(MapPhase::Trimming, 1);
    while (!stopping()) {
        const std::optional<MapBlock> block = map_.NextFrom(BlockStatus::NonTrimmed, 0);
        if (!block)
            break;
        // Forwards from its start, sector by sector, to the first that fails.
        std::uint64_t low = block->pos;
        const std::uint64_t high = block->End();
        bool failedForwards = false;
        while (low < high) {
            const std::uint64_t end = std::min(high, (low / sector_ + 1) * sector_);
            const Read read = readInto(low, end - low, BlockStatus::BadSector);
            if (read == Read::Stopped)
                return;
            low = end;
            if (read == Read::Failed) {
                failedForwards = true;
                break;
            }
        }
        // Backwards from its end, to the first that fails there.
        std::uint64_t top = high;
        while (failedForwards && top > low) {
            const std::uint64_t begin = std::max(low, (top - 1) / sector_ * sector_);
            const Read read = readInto(begin, top - begin, BlockStatus::BadSector);
            if (read == Read::Stopped)
                return;
            top = begin;
            if (read == Read::Failed)
                break;
        }
        // Between the two failures: read sector by sector when scraping.
        map_.Mark(low, top - low, BlockStatus::NonScraped);
    }
}

void Imager::scrape()
{
    startPhase(MapPhase::Scraping, 1);
    std::uint64_t pos = 0;
    while (!stopping()) {
        const std::optional<MapBlock> block = map_.NextFrom(BlockStatus::NonScraped, pos);
        if (!block)
            break;
        const std::uint64_t end = std::min(block->End(), (block->pos / sector_ + 1) * sector_);
        if (readInto(block->pos, end - block->pos, BlockStatus::BadSector) == Read::Stopped)
            break;
        pos = end;
    }
}

Imager::Read Imager::readInto(std::uint64_t pos, std::uint64_t length, BlockStatus onFailure)
{
    // Asked before every read, the sector-by-sector ones of trimming a
    // long area included: a stop (Ctrl-C) is heeded at once, and the map
    // then saved with all that was read.
    if (stopping())
        return Read::Stopped;
    map_.currentPos = pos;
    const std::span<std::uint8_t> out(buffer_.get(), static_cast<std::size_t>(length));
    // Read as far as the source gives; a read that fails part way keeps the
    // whole sectors before the failure.
    std::size_t got = 0;
    bool broke = false;
    int error = 0;
    while (got < out.size()) {
        const std::int64_t n = source_.ReadAt(pos + got, out.subspan(got));
        if (n == -EINTR)
            continue;
        if (n <= 0) {
            broke = true; // an error, or the source ends before its size
            error = static_cast<int>(-n);
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (broke)
        got = got / sector_ * sector_;
    // A source that is gone (a card pulled out, a reader unplugged) fails
    // every read from now on: marking them all bad would lose them, as
    // going on from the map does not read bad sectors again. What was read
    // is kept, and the imaging stops so that it can go on once it is back.
    const bool gone = error == ENODEV || error == ENXIO || error == ENOMEDIUM;
    if (gone) {
        stop_ = ImagingOutcome::CannotOpenSource;
        error_ = std::string("the source stopped answering (") + std::strerror(error) +
                 "); once it is back, run again with the map to go on";
    }

    if (got > 0) {
        const std::span<const std::uint8_t> data(buffer_.get(), got);
        if (!(holesAreZero_ && allZero(data)) && !writeAllAt(fd_, data.data(), data.size(), pos)) {
            stop_ = ImagingOutcome::WriteFailed;
            error_ = options_.image + ": " + std::strerror(errno);
            return Read::Stopped;
        }
        map_.Mark(pos, got, BlockStatus::Finished);
    }
    if (broke && !gone)
        map_.Mark(pos + got, length - got, onFailure);
    tick(false);
    if (stop_)
        return Read::Stopped;
    return broke ? Read::Failed : Read::Whole;
}

bool Imager::stopping()
{
    if (!stop_ && listener_.Cancelled())
        stop_ = ImagingOutcome::Cancelled;
    return stop_.has_value();
}

void Imager::startPhase(MapPhase phase, unsigned pass)
{
    map_.phase = phase;
    map_.pass = pass;
    tick(true);
}

// Tells the listener how far it is, and saves the map, each as often as
// asked.
void Imager::tick(bool force)
{
    const Clock::time_point now = Clock::now();
    if (fd_ >= 0 && secondsBetween(lastSave_, now) >= options_.mapSaveSeconds) {
        lastSave_ = now;
        // The image's bytes reach the disk before the map that counts them.
        if (::fdatasync(fd_) != 0 && errno != EINVAL) {
            stop_ = ImagingOutcome::WriteFailed;
            error_ = options_.image + ": " + std::strerror(errno);
            return;
        }
        if (const Expected<void, std::string> saved = saveMap(); !saved) {
            stop_ = ImagingOutcome::WriteFailed;
            error_ = saved.error();
            return;
        }
    }
    if (!force && secondsBetween(lastProgress_, now) < options_.progressSeconds)
        return;
    lastProgress_ = now;
    samples_.emplace_back(now, map_.Bytes(BlockStatus::Finished));
    while (samples_.size() > 2 && secondsBetween(samples_.front().first, now) > 5)
        samples_.pop_front();
    listener_.Progress(progress());
}

Expected<void, std::string> Imager::saveMap()
{
    std::vector<std::string> heading{"Mapfile. Created by Kestrine"};
    heading.insert(heading.end(), options_.heading.begin(), options_.heading.end());
    return SaveRescueMap(map_, options_.map, guard_, heading);
}

ImagingProgress Imager::progress() const
{
    ImagingProgress p;
    p.phase = map_.phase;
    p.pass = map_.pass;
    p.size = size_;
    p.position = map_.currentPos;
    p.rescued = map_.Bytes(BlockStatus::Finished);
    p.badBytes = map_.Bytes(BlockStatus::BadSector);
    p.badAreas = map_.Areas(BlockStatus::BadSector);
    p.pending = size_ - p.rescued - p.badBytes;
    for (const MapBlock& b : map_.Blocks())
        if (b.status == BlockStatus::BadSector || b.status == BlockStatus::NonTrimmed ||
            b.status == BlockStatus::NonScraped)
            ++p.errorAreas;
    const Clock::time_point now = Clock::now();
    p.elapsedSeconds = secondsBetween(start_, now);
    if (p.elapsedSeconds > 0)
        p.averageRate = static_cast<double>(p.rescued - rescuedAtStart_) / p.elapsedSeconds;
    if (!samples_.empty()) {
        const double span = secondsBetween(samples_.front().first, now);
        if (span > 0)
            p.rate = static_cast<double>(p.rescued - std::min(p.rescued, samples_.front().second)) / span;
    }
    // What is left, at the pace at which pending bytes have been settled
    // (read, or found bad) in this run so far.
    const std::uint64_t settled = pendingAtStart_ > p.pending ? pendingAtStart_ - p.pending : 0;
    if (p.pending == 0)
        p.secondsLeft = 0.0;
    else if (settled > 0 && p.elapsedSeconds > 0)
        p.secondsLeft = static_cast<double>(p.pending) * p.elapsedSeconds / static_cast<double>(settled);
    return p;
}

} // namespace

ImagingResult ImageBacking(Backing& source, std::uint64_t size, unsigned sectorSize, const ImagingOptions& options,
                           const SaveGuard& guard, ImagingListener& listener)
{
    if (sectorSize == 0)
        sectorSize = 512;
    Imager imager(source, size, sectorSize, options, guard, listener);
    return imager.Run();
}
} // namespace kestrine
