// The sector service: the disk service over a drive table. A read names its
// drive by number in EDX; the service opens that drive's backing read-only
// on first use, keeps it open for its own life, and reads whole sectors.
#pragma once

#include "base/Expected.h"
#include "platform/dos/DiskService.h"
#include "platform/dos/DriveTable.h"
#include "platform/sources/Backing.h"

#include <functional>
#include <map>
#include <vector>

namespace kestrine {

class SectorService final : public DiskService {
public:
    // Opens a drive's backing; why not on failure ("Permission denied",
    // "libewf: ...").
    using BackingOpener = std::function<Expected<std::unique_ptr<Backing>, std::string>(const Drive&)>;

    explicit SectorService(DriveTable table, BackingOpener openBacking = OpenFileBacking);

    bool DeviceIoControl(std::uint32_t controlCode, DIOC_REGISTERS& regs) override;
    const ServiceFailure& LastFailure() const override { return failure_; }
    void BeginReadAhead() override { ++readAheadDepth_; }
    // The outermost end drops every window of every drive.
    void EndReadAhead() override;
    // Copies through the drive's backing (Backing::CopyOut): an image file
    // or a device read through a plain descriptor copies in the kernel; an
    // E01 or a split image refuses, and the caller reads its sectors through
    // the service instead. The copy goes
    // around the read-ahead windows, straight to the drive.
    std::int64_t CopySectors(std::int32_t driveNumber, std::uint32_t startSector, std::uint64_t bytes, int to,
                             std::uint64_t toOffset) override;

    // The sector size this service uses for a drive whose boot sector
    // declares `declared` bytes per sector: that value when it is a power of
    // two from 512 to 4096, else 512.
    static std::uint32_t SectorSizeFor(std::uint32_t declared);

    // The drive's image or device as OpenImage opens it (an E01, a split
    // image or the file itself), bounded to its partition.
    static Expected<std::unique_ptr<Backing>, std::string> OpenFileBacking(const Drive& drive);

private:
    // Read-ahead, within one operation (BeginReadAhead to EndReadAhead):
    // small reads are served from a few windows of the backing read in one
    // go. The volume code walks the FAT one entry at a time and the data one
    // cluster at a time, with one device call each; without these windows
    // every one of those calls is a system call of its own. A window starts
    // small and, while the reads go on forward past it, each next one is
    // twice as long up to kWindowBytes: a short operation (a small
    // directory) reads little more than it needs, a long one (a large file)
    // reads in large pieces.
    struct Window {
        std::vector<std::uint8_t> data; // kept for the next operation; only its bytes are forgotten
        std::uint64_t start = 0;
        std::size_t size = 0;   // what was asked of the backing
        std::size_t length = 0; // what the backing gave; shorter at its end; 0: holds nothing
        std::uint64_t lastUse = 0;
        bool holds(std::uint64_t offset, std::size_t bytes) const
        {
            return length != 0 && offset >= start && offset - start + bytes <= length;
        }
    };
    static constexpr std::size_t kFirstWindowBytes = std::size_t{8} << 10;
    static constexpr std::size_t kWindowBytes = std::size_t{256} << 10;
    static constexpr std::size_t kWindows = 4;

    struct OpenDrive {
        std::unique_ptr<Backing> backing;
        std::uint32_t sectorSize = 512;
        Window windows[kWindows];
    };

    bool read(OpenDrive& drive, std::uint64_t offset, std::span<std::uint8_t> out);
    bool readThroughWindow(OpenDrive& drive, std::uint64_t offset, std::span<std::uint8_t> out);

    OpenDrive* openDrive(std::int32_t driveNumber);
    bool readFully(Backing& backing, std::uint64_t offset, std::span<std::uint8_t> out);
    bool fail(ServiceFailure::Kind kind, std::string text);

    DriveTable table_;
    BackingOpener openBacking_;
    std::map<std::int32_t, OpenDrive> open_;
    std::uint64_t uses_ = 0;
    int readAheadDepth_ = 0;
    ServiceFailure failure_;
};

} // namespace kestrine
