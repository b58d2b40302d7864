// A byte-level builder for volumes that no tool makes: damaged boot
// sectors, chosen FAT values, hand-placed directory entries. And the
// devices that only a test needs: one over memory, one that records every
// call, one that fails on its Nth read.
#pragma once

#include "platform/dos/DiskService.h"
#include "tests/support/ForwardingService.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrine::test {

struct BootParams {
    std::uint16_t bytesPerSector = 512;
    std::uint8_t sectorsPerCluster = 1;
    std::uint16_t reservedSectors = 1;
    std::uint8_t numberOfFats = 2;
    std::uint16_t rootEntries = 224;
    std::uint16_t totalSectors16 = 2880;
    std::uint16_t fatSize16 = 9;
    std::uint32_t totalSectors32 = 0;
    std::uint32_t fatSize32 = 0;
    std::uint32_t rootCluster = 2;
};

// The 1.44 MB floppy, and the FAT32 volume of 4 GiB with 4 KiB clusters
// (a 16-sector example small enough to keep in memory is FloppyParams).
BootParams FloppyParams();
BootParams Fat32Params();

class ImageBytes {
public:
    // An image of `sectors` sectors of `params.bytesPerSector` bytes (at
    // least one sector) with the boot sector written.
    ImageBytes(const BootParams& params, std::uint32_t sectors);
    // Raw bytes, e.g. a boot sector of another file system.
    explicit ImageBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    void Put8(std::uint64_t offset, std::uint8_t v);
    void Put16(std::uint64_t offset, std::uint16_t v);
    void Put32(std::uint64_t offset, std::uint32_t v);
    void PutBytes(std::uint64_t offset, const std::string& bytes);

    // Sets a FAT entry in every FAT copy (12, 16 or 32 bits per entry).
    void SetFat(const BootParams& params, int fatBits, std::uint32_t cluster, std::uint32_t value);

    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    std::shared_ptr<const std::vector<std::uint8_t>> Share() const
    {
        return std::make_shared<const std::vector<std::uint8_t>>(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// The real sector service over an image in memory, bound to `letter`.
DiskServiceOpener MemoryOpener(std::shared_ptr<const std::vector<std::uint8_t>> image, char letter = 'C');

// What a device call was handed, captured at the call.
struct RecordedCall {
    std::uint32_t controlCode;
    DIOC_REGISTERS registers;
    DISKIO packet;
};

// A service that records every call and forwards it to `inner`; from call
// number `failFrom` on (1-based; 0 never) it fails the read with the carry
// set, as a device that breaks mid-read would.
class RecordingService final : public ForwardingService {
public:
    RecordingService(std::unique_ptr<DiskService> inner, std::shared_ptr<std::vector<RecordedCall>> calls,
                     int failFrom = 0)
        : ForwardingService(std::move(inner)), calls_(std::move(calls)), failFrom_(failFrom)
    {
    }
    bool DeviceIoControl(std::uint32_t controlCode, DIOC_REGISTERS& regs) override;
    const ServiceFailure& LastFailure() const override { return failed_ ? broken_ : ForwardingService::LastFailure(); }

private:
    std::shared_ptr<std::vector<RecordedCall>> calls_;
    int failFrom_;
    bool failed_ = false;
    ServiceFailure broken_{ServiceFailure::Kind::ReadError, "Input/output error"};
};

DiskServiceOpener RecordingOpener(DiskServiceOpener inner, std::shared_ptr<std::vector<RecordedCall>> calls,
                                  int failFrom = 0);

} // namespace kestrine::test
