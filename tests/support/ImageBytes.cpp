/*
 * Builds FAT volumes byte by byte in memory and opens sector services over them. A boot sector is
 * written from the parameters, further bytes and FAT values are put on top, and a shared copy of
 * the result goes to the memory opener. The recording opener can wrap that one, or another, to log
 * calls and make them fail from a chosen number on.
 */
#include "tests/support/ImageBytes.h"

#include "platform/dos/SectorService.h"

#include <algorithm>
#include <stdexcept>

namespace kestrine::test {

BootParams FloppyParams() { return {}; }

BootParams Fat32Params()
{
    BootParams p;
    p.bytesPerSector = 512;
    p.sectorsPerCluster = 8;
    p.reservedSectors = 32;
    p.numberOfFats = 2;
    // The three zeros are what marks FAT32: the sizes then come from the 32-bit fields, and the
    // constructor writes those at 36 and 44. Data starts at sector 32 + 2 * 8176 = 16384.
    p.rootEntries = 0;
    p.totalSectors16 = 0;
    p.fatSize16 = 0;
    p.totalSectors32 = 8388608;
    p.fatSize32 = 8176;
    p.rootCluster = 2;
    return p;
}

// The lower bounds of one sector and 512 bytes make room for the boot sector even when the
// parameters are deliberately bad: 0 sectors of 0 bytes still give 512 bytes.
ImageBytes::ImageBytes(const BootParams& p, std::uint32_t sectors)
    : bytes_(std::size_t{std::max<std::uint32_t>(sectors, 1)} * std::max<std::uint16_t>(p.bytesPerSector, 512), 0)
{
    bytes_[0] = 0xEB;
    bytes_[1] = 0x3C;
    bytes_[2] = 0x90;
    PutBytes(3, "KESTRINE");
    Put16(11, p.bytesPerSector);
    Put8(13, p.sectorsPerCluster);
    Put16(14, p.reservedSectors);
    Put8(16, p.numberOfFats);
    Put16(17, p.rootEntries);
    Put16(19, p.totalSectors16);
    Put8(21, 0xF8);
    Put16(22, p.fatSize16);
    Put32(32, p.totalSectors32);
    // On FAT12 and FAT16 the bytes from 36 on hold other fields, so they stay zero there.
    if (p.fatSize16 == 0) {
        Put32(36, p.fatSize32);
        Put32(44, p.rootCluster);
    }
    Put8(510, 0x55);
    Put8(511, 0xAA);
}

void ImageBytes::Put8(std::uint64_t offset, std::uint8_t v)
{
    if (offset >= bytes_.size())
        throw std::out_of_range("ImageBytes: offset past the image");
    bytes_[offset] = v;
}

void ImageBytes::Put16(std::uint64_t offset, std::uint16_t v)
{
    Put8(offset, static_cast<std::uint8_t>(v));
    Put8(offset + 1, static_cast<std::uint8_t>(v >> 8));
}

void ImageBytes::Put32(std::uint64_t offset, std::uint32_t v)
{
    // Low half first: 0x12345678 is stored as 78 56 34 12. A value that crosses the end of the
    // image is partly written before Put8 throws.
    Put16(offset, static_cast<std::uint16_t>(v));
    Put16(offset + 2, static_cast<std::uint16_t>(v >> 16));
}

void ImageBytes::PutBytes(std::uint64_t offset, const std::string& bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        Put8(offset + i, static_cast<std::uint8_t>(bytes[i]));
}

void ImageBytes::SetFat(const BootParams& p, int fatBits, std::uint32_t cluster, std::uint32_t value)
{
    const std::uint32_t fatSize = p.fatSize16 != 0 ? p.fatSize16 : p.fatSize32;
    for (std::uint32_t copy = 0; copy < p.numberOfFats; ++copy) {
        // On the floppy the copies start at 1 * 512 = 512 and (1 + 9) * 512 = 5120.
        const std::uint64_t fat = (std::uint64_t{p.reservedSectors} + std::uint64_t{copy} * fatSize) * p.bytesPerSector;
        if (fatBits == 12) {
            // Two 12-bit entries share three bytes. Cluster 2 starts at byte 3 and takes the low
            // 12 bits of the word; cluster 3 starts at byte 4 and takes the high 12. The mask
            // keeps the four bits that belong to the neighbour.
            const std::uint64_t at = fat + cluster + cluster / 2;
            std::uint16_t word = static_cast<std::uint16_t>(bytes_.at(at) | (bytes_.at(at + 1) << 8));
            if (cluster & 1)
                word = static_cast<std::uint16_t>((word & 0x000F) | ((value & 0xFFF) << 4));
            else
                word = static_cast<std::uint16_t>((word & 0xF000) | (value & 0xFFF));
            Put16(at, word);
        } else if (fatBits == 16) {
            Put16(fat + std::uint64_t{cluster} * 2, static_cast<std::uint16_t>(value));
        } else {
            // The full 32 bits are written, including the top four that FAT32 reserves.
            Put32(fat + std::uint64_t{cluster} * 4, value);
        }
    }
}

DiskServiceOpener MemoryOpener(std::shared_ptr<const std::vector<std::uint8_t>> image, char letter)
{
    Drive d;
    d.Letter = letter;
    d.Backing = "(memory)";
    DriveTable table({d});
    // Table and image are captured by value, so the opener keeps the image alive, and the services
    // it makes share the same bytes.
    return [table, image] {
        return std::make_unique<SectorService>(
            table, [image](const Drive&) -> Expected<std::unique_ptr<Backing>, std::string> {
                return std::make_unique<MemoryBacking>(image);
            });
    };
}

bool RecordingService::DeviceIoControl(std::uint32_t controlCode, DIOC_REGISTERS& regs)
{
    // Captured before forwarding, so the registers are those the caller passed in. EBX holds the
    // packet's address; when it is 0 the recorded packet stays zeroed.
    RecordedCall call{controlCode, regs, {}};
    if (regs.reg_EBX != 0)
        call.packet = *reinterpret_cast<const DISKIO*>(regs.reg_EBX);
    calls_->push_back(call);
    // The count is the size of the shared list, this call included: with `failFrom` 3, two calls
    // go through and the third fails. Services sharing the list share the count. The registers are
    // left alone, so the caller must have set the carry beforehand.
    if (failFrom_ != 0 && static_cast<int>(calls_->size()) >= failFrom_) {
        failed_ = true;
        return true; // carried out, carry still set: the read failed
    }
    failed_ = false;
    return ForwardingService::DeviceIoControl(controlCode, regs);
}

DiskServiceOpener RecordingOpener(DiskServiceOpener inner, std::shared_ptr<std::vector<RecordedCall>> calls,
                                  int failFrom)
{
    return [inner, calls, failFrom]() -> std::unique_ptr<DiskService> {
        std::unique_ptr<DiskService> service = inner();
        if (!service)
            return nullptr; // the service could not start: nothing to record
        return std::make_unique<RecordingService>(std::move(service), calls, failFrom);
    };
}

} // namespace kestrine::test
