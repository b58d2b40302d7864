/*
 * Reads sectors by filling a packet and a register block, handing them to the disk service, and
 * judging the outcome by both the call's result and the carry flag. Failed opens and reads end in
 * fail, which records the code and throws. Copying and read-ahead pass straight to the service and
 * leave the recorded error as it was.
 */
#include "volume/DiskAccess.h"

#include <cctype>

namespace kestrine {

// The letter 'c' becomes 'C', 67, and 67 - 64 gives drive 3.
DiskAccess::DiskAccess(char driveLetter, const DiskServiceOpener& openService)
    : driveNumber_(static_cast<signed char>(std::toupper(static_cast<unsigned char>(driveLetter))) - 64)
{
    // An empty opener counts as a failed open, just like one that returns null.
    deviceHandle_ = openService ? openService() : nullptr;
    if (!deviceHandle_)
        fail(kDiskOpenFailed, kDiskOpenFailedMessage);
}

std::string EDiskAccess::Describe() const
{
    if (!Sectors)
        return Message;
    // "Error reading disk." without its full stop, then where and why.
    std::string text(Message);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    if (PassedOver.empty()) {
        text += " at byte " + std::to_string(std::uint64_t{Sectors->Start} * Sectors->SectorSize);
    } else {
        text += " at bytes ";
        for (const SectorRange& range : PassedOver) {
            // Widened before multiplying: sector 8388608 of 512 bytes starts at byte 4294967296,
            // which 32 bits would wrap to 0.
            const std::uint64_t first = std::uint64_t{range.Start} * range.SectorSize;
            text += (&range == &PassedOver.front() ? "" : ", ") + std::to_string(first) + "-" +
                    std::to_string(first + std::uint64_t{range.Count} * range.SectorSize - 1);
        }
    }
    if (!Reason.empty())
        text += " (" + Reason + ")";
    return text;
}

void DiskAccess::fail(std::int32_t code, const char* message, std::optional<SectorRange> sectors)
{
    lastError_ = code;
    EDiskAccess failure{code, message};
    failure.Sectors = sectors;
    // Only a failed read asks for the reason; after a failed open there is no service to ask.
    if (sectors && deviceHandle_)
        failure.Reason = deviceHandle_->LastFailure().text;
    throw failure;
}

void DiskAccess::ReadSectors(std::uint32_t startSector, std::uint16_t count, void* buffer)
{
    packet_.dwStartSector = startSector;
    packet_.wSectors = count;
    packet_.dwBuffer = reinterpret_cast<std::uintptr_t>(buffer);

    registers_.reg_EAX = kAbsoluteDiskReadWrite;
    registers_.reg_EBX = reinterpret_cast<std::uintptr_t>(&packet_);
    registers_.reg_ECX = kPacketForm;
    registers_.reg_EDX = static_cast<std::uint32_t>(driveNumber_);
    registers_.reg_ESI = kReadMode;
    // Carry set beforehand: a call that the service does not carry out comes
    // back marked as failed.
    registers_.reg_Flags = kCarryFlag;

    const bool called = deviceHandle_->DeviceIoControl(VWIN32_DIOC_DOS_DRIVEINFO, registers_);
    if (!called || (registers_.reg_Flags & kCarryFlag) != 0)
        fail(kDiskReadFailed, kDiskReadFailedMessage, SectorRange{startSector, count, sectorSize_});
    // Reached only on success, since fail throws; a caught failure's code therefore lasts until
    // the next good read.
    lastError_ = 0;
}

std::int64_t DiskAccess::CopySectors(std::uint32_t startSector, std::uint64_t bytes, int to, std::uint64_t toOffset)
{
    return deviceHandle_->CopySectors(driveNumber_, startSector, bytes, to, toOffset);
}

void DiskAccess::BeginReadAhead() { deviceHandle_->BeginReadAhead(); }

void DiskAccess::EndReadAhead() { deviceHandle_->EndReadAhead(); }

ServiceFailure DiskAccess::LastFailure() const { return deviceHandle_->LastFailure(); }

} // namespace kestrine
