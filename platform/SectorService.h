// The sector service: the disk service over a drive table. A read names its
// drive by number in EDX; the service opens that drive's backing read-only
// on first use, keeps it open for its own life, and reads whole sectors.
#pragma once

#include "platform/Backing.h"
#include "platform/DiskService.h"
#include "platform/DriveTable.h"

#include <functional>
#include <map>

namespace kestrine {

class SectorService final : public DiskService {
public:
    // Opens a drive's backing; returns null and sets `error` (an errno) on failure.
    using BackingOpener = std::function<std::unique_ptr<Backing>(const Drive&, int& error)>;

    explicit SectorService(DriveTable table, BackingOpener openBacking = OpenFileBacking);

    bool DeviceIoControl(std::uint32_t controlCode, DIOC_REGISTERS& regs) override;
    const ServiceFailure& LastFailure() const override { return failure_; }

    // The sector size this service uses for a drive whose boot sector
    // declares `declared` bytes per sector: that value when it is a power of
    // two from 512 to 4096, else 512.
    static std::uint32_t SectorSizeFor(std::uint32_t declared);

    static std::unique_ptr<Backing> OpenFileBacking(const Drive& drive, int& error);

private:
    struct OpenDrive {
        std::unique_ptr<Backing> backing;
        std::uint32_t sectorSize = 512;
    };

    OpenDrive* openDrive(std::int32_t driveNumber);
    bool readFully(Backing& backing, std::uint64_t offset, std::span<std::uint8_t> out);
    bool fail(ServiceFailure::Kind kind, std::string text);

    DriveTable table_;
    BackingOpener openBacking_;
    std::map<std::int32_t, OpenDrive> open_;
    ServiceFailure failure_;
};

} // namespace kestrine
