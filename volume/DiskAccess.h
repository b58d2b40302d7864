// DiskAccess: the one place where Kestrine touches a drive. It reads whole
// logical sectors of one drive through the disk service (an extended
// absolute disk read, function 7305h), one service call per read, and never
// writes. Failures are raised as EDiskAccess or only recorded in LastError,
// as chosen when the object is made.
#pragma once

#include "platform/DiskService.h"

#include <cstdint>
#include <memory>

namespace kestrine {

// The value raised for a failed open or read: a code and a constant message.
struct EDiskAccess {
    std::int32_t Code;
    const char* Message; // static text, not owned
};

inline constexpr std::int32_t kDiskOpenFailed = -2;
inline constexpr std::int32_t kDiskReadFailed = -3;
inline constexpr const char* kDiskOpenFailedMessage = "Can't open vwin32.";
inline constexpr const char* kDiskReadFailedMessage = "Error reading disk.";

inline EDiskAccess ReadFailure() { return {kDiskReadFailed, kDiskReadFailedMessage}; }

class DiskAccess {
public:
    // Drive letters count from A = 1; either case. With throwOnError a
    // failed open raises EDiskAccess (-2) and no object results.
    DiskAccess(char driveLetter, bool throwOnError, const DiskServiceOpener& openService = DefaultDiskServiceOpener());
    DiskAccess(const DiskAccess&) = delete;
    DiskAccess& operator=(const DiskAccess&) = delete;

    // Reads `count` whole sectors from logical sector `startSector` (0 is the
    // boot sector) into `buffer`, which must hold count times the sector size.
    // Returns true on success; with ThrowOnError it raises instead of
    // returning false.
    bool ReadSectors(std::uint32_t startSector, std::uint16_t count, void* buffer);

    std::int32_t DriveNumber() const { return driveNumber_; }
    std::int32_t LastError() const { return lastError_; }
    bool ThrowOnError() const { return throwOnError_; }
    const DISKIO& Packet() const { return packet_; }
    const DIOC_REGISTERS& Registers() const { return registers_; }

    // The service's own account of the last failure (empty kind None when the
    // service could not even start).
    ServiceFailure LastFailure() const;

private:
    bool failed(std::int32_t code, const char* message);

    std::unique_ptr<DiskService> deviceHandle_; // null: the service failed to start
    std::int32_t driveNumber_;
    DISKIO packet_;
    DIOC_REGISTERS registers_;
    bool throwOnError_;
    std::int32_t lastError_ = 0;
};

} // namespace kestrine
