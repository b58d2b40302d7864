#include "platform/dos/SectorService.h"

#include "format/ExfatLayout.h"
#include "format/FatLayout.h"
#include "platform/sources/ImageFile.h"
#include "platform/sources/PartitionBacking.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace kestrine {

SectorService::SectorService(DriveTable table, BackingOpener openBacking)
    : table_(std::move(table)), openBacking_(std::move(openBacking))
{
}

Expected<std::unique_ptr<Backing>, std::string> SectorService::OpenFileBacking(const Drive& drive)
{
    OpenedImage image = OpenImage(drive.Backing);
    std::unique_ptr<Backing> whole = std::move(image.backing);
    if (!whole)
        return Unexpected(std::move(image.error));
    if (drive.Offset == 0 && drive.Length == 0)
        return whole;
    return std::make_unique<PartitionBacking>(std::move(whole), drive.Offset,
                                              drive.Length != 0 ? drive.Length : UINT64_MAX - drive.Offset);
}

std::uint32_t SectorService::SectorSizeFor(std::uint32_t declared)
{
    return IsUsableSectorSize(declared) ? declared : kMinSectorSize;
}

bool SectorService::fail(ServiceFailure::Kind kind, std::string text)
{
    failure_ = {kind, std::move(text)};
    return false;
}

SectorService::OpenDrive* SectorService::openDrive(std::int32_t driveNumber)
{
    if (auto it = open_.find(driveNumber); it != open_.end())
        return &it->second;

    const Drive* drive = table_.FindByNumber(driveNumber);
    if (drive == nullptr) {
        fail(ServiceFailure::Kind::NoSuchDrive, "no drive has number " + std::to_string(driveNumber));
        return nullptr;
    }
    if (!drive->Refusal.empty()) {
        fail(ServiceFailure::Kind::CannotOpen, drive->Refusal);
        return nullptr;
    }
    Expected<std::unique_ptr<Backing>, std::string> opened = openBacking_(*drive);
    if (!opened || *opened == nullptr) {
        fail(ServiceFailure::Kind::CannotOpen,
             !opened && !opened.error().empty() ? opened.error() : std::strerror(EIO));
        return nullptr;
    }
    std::unique_ptr<Backing> backing = *std::move(opened);

    // The sector size is the one the volume's boot sector declares
    // (BPB_BytsPerSec, or on exFAT the power of two its BytesPerSectorShift
    // names), so that volumes made with larger sectors are read in their
    // own units. A backing too short to hold that field, or one declaring
    // an unusable size, is served in 512-byte sectors.
    OpenDrive entry;
    entry.backing = std::move(backing);
    std::array<std::uint8_t, exfat::BytesPerSectorShift + 1> head{};
    if (readFully(*entry.backing, 0, head)) {
        const bool exfatVolume = std::memcmp(head.data() + exfat::FileSystemName, exfat::kFileSystemName, 8) == 0;
        const unsigned shift = head[exfat::BytesPerSectorShift];
        entry.sectorSize = SectorSizeFor(exfatVolume ? (shift < 32 ? 1u << shift : 0u) : le16(head, bpb::BytsPerSec));
    }
    return &open_.emplace(driveNumber, std::move(entry)).first->second;
}

// Reads the whole range, or fails saying why.
bool SectorService::readFully(Backing& backing, std::uint64_t offset, std::span<std::uint8_t> out)
{
    const std::int64_t n = ReadUpTo(backing, offset, out);
    if (n < 0)
        return fail(ServiceFailure::Kind::ReadError, std::strerror(static_cast<int>(-n)));
    if (static_cast<std::size_t>(n) < out.size())
        return fail(ServiceFailure::Kind::PastEnd, "the range reaches past the end of the drive");
    return true;
}

// Outside an operation every read goes to the backing: nothing read before
// is trusted, as the drive may have changed since.
bool SectorService::read(OpenDrive& drive, std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (readAheadDepth_ == 0 || out.size() > kWindowBytes / 2)
        return readFully(*drive.backing, offset, out);
    return readThroughWindow(drive, offset, out);
}

// A read either lies in a window already read in this operation, or fills
// the window used longest ago from the page-aligned start of the read. A
// window that cannot be filled (an error somewhere in it) is dropped and
// the read goes to the backing for exactly its own range, so a read fails
// only when its own bytes cannot be read.
bool SectorService::readThroughWindow(OpenDrive& drive, std::uint64_t offset, std::span<std::uint8_t> out)
{
    Window* use = nullptr;
    for (Window& w : drive.windows)
        if (w.holds(offset, out.size()))
            use = &w;
    if (use == nullptr) {
        constexpr std::uint64_t kPage = 4096;
        const std::uint64_t start = offset & ~(kPage - 1);
        // A read that goes on forward from a window, less than that
        // window's size past its end, takes a window twice as long.
        std::size_t size = kFirstWindowBytes;
        for (const Window& w : drive.windows)
            if (w.length != 0 && start >= w.start && start - w.start <= 2 * std::uint64_t{w.size})
                size = std::max(size, std::min(2 * w.size, kWindowBytes));
        // Whole pages around the read: at most kWindowBytes / 2 plus a page.
        const std::size_t needed = static_cast<std::size_t>((offset - start + out.size() + kPage - 1) & ~(kPage - 1));
        size = std::max(size, needed);

        use = &drive.windows[0];
        for (Window& w : drive.windows)
            if (w.lastUse < use->lastUse)
                use = &w;
        if (use->data.size() < size)
            use->data.resize(size);
        use->start = start;
        use->size = size;
        // An error anywhere in the window: nothing of it is trusted.
        const std::int64_t got = ReadUpTo(*drive.backing, start, {use->data.data(), size});
        use->length = got < 0 ? 0 : static_cast<std::size_t>(got);
        if (!use->holds(offset, out.size())) {
            use->length = 0;
            return readFully(*drive.backing, offset, out);
        }
    }
    use->lastUse = ++uses_;
    std::memcpy(out.data(), use->data.data() + (offset - use->start), out.size());
    return true;
}

void SectorService::EndReadAhead()
{
    if (readAheadDepth_ == 0 || --readAheadDepth_ != 0)
        return;
    for (auto& [number, drive] : open_)
        for (Window& w : drive.windows)
            w.length = 0;
}

std::int64_t SectorService::CopySectors(std::int32_t driveNumber, std::uint32_t startSector, std::uint64_t bytes,
                                        int to, std::uint64_t toOffset)
{
    const ServiceFailure before = failure_; // a copy reports nothing: LastFailure stays the last call's
    OpenDrive* drive = openDrive(driveNumber);
    failure_ = before;
    if (drive == nullptr)
        return -EIO;
    return drive->backing->CopyOut(std::uint64_t{startSector} * drive->sectorSize, bytes, to, toOffset);
}

bool SectorService::DeviceIoControl(std::uint32_t controlCode, DIOC_REGISTERS& regs)
{
    failure_ = {};
    if (controlCode != VWIN32_DIOC_DOS_DRIVEINFO)
        return fail(ServiceFailure::Kind::NotSupported, "unknown control code " + std::to_string(controlCode));

    // From here on the call is carried out; failures are reported through
    // the carry flag, which the caller set beforehand and only success clears.
    if (regs.reg_EAX != kAbsoluteDiskReadWrite || regs.reg_ECX != kPacketForm || regs.reg_ESI != kReadMode) {
        fail(ServiceFailure::Kind::NotSupported, "only the extended absolute disk read is served");
        regs.reg_Flags |= kCarryFlag;
        return true;
    }
    if (regs.reg_EBX == 0) {
        fail(ServiceFailure::Kind::NotSupported, "no packet");
        regs.reg_Flags |= kCarryFlag;
        return true;
    }
    const DISKIO& packet = *reinterpret_cast<const DISKIO*>(regs.reg_EBX);

    OpenDrive* drive = openDrive(static_cast<std::int32_t>(regs.reg_EDX));
    if (drive == nullptr) {
        regs.reg_Flags |= kCarryFlag;
        return true;
    }
    // Byte offsets are 64-bit: a start sector times the sector size passes 4 GiB.
    const std::uint64_t offset = std::uint64_t{packet.dwStartSector} * drive->sectorSize;
    const std::size_t length = std::size_t{packet.wSectors} * drive->sectorSize;
    if (length != 0) {
        if (packet.dwBuffer == 0) {
            fail(ServiceFailure::Kind::NotSupported, "no buffer");
            regs.reg_Flags |= kCarryFlag;
            return true;
        }
        std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(packet.dwBuffer), length);
        if (!read(*drive, offset, out)) {
            regs.reg_Flags |= kCarryFlag;
            return true;
        }
    }
    regs.reg_Flags &= ~kCarryFlag;
    return true;
}

DiskServiceOpener DefaultDiskServiceOpener()
{
    return [] { return std::make_unique<SectorService>(InstalledDriveTable()); };
}

} // namespace kestrine
