// DiskAccess: the one place where Kestrine touches a drive. It reads whole
// logical sectors of one drive through the disk service (an extended
// absolute disk read, function 7305h), one service call per read, and never
// writes. A failure is raised as EDiskAccess, and its code is kept in
// LastError.
#pragma once

#include "platform/dos/DiskService.h"
#include "volume/Messages.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrine {

// The sectors a failed read asked for, and their size in bytes.
struct SectorRange {
    std::uint32_t Start = 0;
    std::uint16_t Count = 0;
    std::uint32_t SectorSize = 512;
};

// The value raised for a failed open or read: a code and a constant message,
// and for a failed read which sectors it asked for and the disk service's
// own words for why. It is a std::exception, so that code which knows
// nothing of disks (the window's top-level report, a test) still hears what
// it says.
struct EDiskAccess : std::exception {
    EDiskAccess(std::int32_t code, const char* message) : Code(code), Message(message) {}
    const char* what() const noexcept override { return Message; }

    // The failure for a person: "Error reading disk at byte 51200
    // (Input/output error)"; without sectors the message alone. A failure
    // that was read past names each stretch that failed: "Error reading
    // disk at bytes 51200-51711, 53248-53759 (Input/output error)".
    std::string Describe() const;

    std::int32_t Code;
    const char* Message; // static text, not owned
    std::optional<SectorRange> Sectors;
    std::string Reason; // e.g. "Input/output error"; may be empty
    // When the rest was read past the failure (a directory read sector by
    // sector), the sectors that still failed, in order; Sectors is the
    // first of them.
    std::vector<SectorRange> PassedOver;
};

inline constexpr std::int32_t kDiskOpenFailed = -2;
inline constexpr std::int32_t kDiskReadFailed = -3;

inline EDiskAccess ReadFailure() { return {kDiskReadFailed, kDiskReadFailedMessage}; }

class DiskAccess {
public:
    // Drive letters count from A = 1; either case. A failed open raises
    // EDiskAccess (-2) and no object results.
    explicit DiskAccess(char driveLetter, const DiskServiceOpener& openService = DefaultDiskServiceOpener());
    DiskAccess(const DiskAccess&) = delete;
    DiskAccess& operator=(const DiskAccess&) = delete;

    // Reads `count` whole sectors from logical sector `startSector` (0 is the
    // boot sector) into `buffer`, which must hold count times the sector size.
    // A failed read raises EDiskAccess (-3) naming the sectors it asked for.
    void ReadSectors(std::uint32_t startSector, std::uint16_t count, void* buffer);

    // The service's fast path (DiskService::CopySectors): `bytes` bytes
    // from the start of `startSector` straight into the descriptor `to` at
    // `toOffset`. The bytes copied, or -errno; never raises and records
    // nothing: what was not copied is read with ReadSectors, which reports
    // a failure as every read does.
    std::int64_t CopySectors(std::uint32_t startSector, std::uint64_t bytes, int to, std::uint64_t toOffset);

    std::int32_t DriveNumber() const { return driveNumber_; }
    std::int32_t LastError() const { return lastError_; }
    // The packet of the last read, whose address the registers carried.
    const DISKIO& Packet() const { return packet_; }

    // The volume's sector size, once its boot sector has said it: the
    // byte offsets that a failed read reports are counted in it.
    void SetSectorSize(std::uint32_t bytes) { sectorSize_ = bytes; }

    // The service's own account of the last failure.
    ServiceFailure LastFailure() const;

    // One operation's reading, handed to the service (DiskService.h); used
    // through ReadAheadScope (FAT.h).
    void BeginReadAhead();
    void EndReadAhead();

private:
    [[noreturn]] void fail(std::int32_t code, const char* message, std::optional<SectorRange> sectors = std::nullopt);

    std::unique_ptr<DiskService> deviceHandle_; // never null once made
    std::int32_t driveNumber_;
    DISKIO packet_;
    DIOC_REGISTERS registers_;
    std::uint32_t sectorSize_ = 512;
    std::int32_t lastError_ = 0;
};

} // namespace kestrine
