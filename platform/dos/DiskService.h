// platform/dos/: the DOS-shaped edge of Kestrine. The volume code reads a
// drive the way a DOS program does: by drive letter, through the extended
// absolute disk read (Int 21h function 7305h), with a DISKIO packet and a
// DIOC_REGISTERS block per call and the carry flag for failure. This
// folder holds that surface and nothing else: the register-shaped disk
// service (this file), the sector service that serves it over a drive
// table (SectorService.h), and the drive letters with their drive-type
// query (DriveTable.h). The window adds the message-box flags of the same
// family (window/MessageBox.h).
//
// To feed the volume code from something new (a partition, a compressed
// or remote image, a device that fails on purpose), implement `Backing`
// (platform/sources/Backing.h) and bind it to a drive letter; nothing here needs to
// change.
//
// The disk service: the volume code fills a DISKIO packet and a
// DIOC_REGISTERS block and makes one device call per read; a call that
// fails returns false or leaves the carry flag set. Only reading exists. A
// write request, an unknown function or an unknown control code fails, so
// nothing that goes through here can change a volume.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrine {

// The packet of one read. The buffer field is pointer-wide: a 64-bit
// address does not fit the call's 32-bit field.
struct DISKIO {
    std::uint32_t dwStartSector = 0; // first logical sector, 0 = the boot sector
    std::uint16_t wSectors = 0;      // number of whole sectors
    std::uintptr_t dwBuffer = 0;     // address of the caller's buffer
};

// The register block handed to the service and back. reg_EBX carries the
// packet's address and is pointer-wide for the same reason; every other
// register keeps its 32 bits.
struct DIOC_REGISTERS {
    std::uintptr_t reg_EBX = 0;
    std::uint32_t reg_EDX = 0;
    std::uint32_t reg_ECX = 0;
    std::uint32_t reg_EAX = 0;
    std::uint32_t reg_EDI = 0;
    std::uint32_t reg_ESI = 0;
    std::uint32_t reg_Flags = 0;
};

inline constexpr std::uint32_t VWIN32_DIOC_DOS_DRIVEINFO = 6;   // the control code of a DOS call
inline constexpr std::uint32_t kAbsoluteDiskReadWrite = 0x7305; // EAX: extended absolute disk read/write
inline constexpr std::uint32_t kPacketForm = 0xFFFFFFFF;        // ECX: -1, the packet form of the call
inline constexpr std::uint32_t kReadMode = 0;                   // ESI: 0 reads, anything else would write
inline constexpr std::uint32_t kCarryFlag = 1;                  // bit 0 of reg_Flags: the call failed

// Why the last call of a service failed. The carry flag says only
// "failed"; the reason is kept so that the user can be told what it was.
struct ServiceFailure {
    enum class Kind {
        None,         // the last call succeeded
        NoSuchDrive,  // no drive has that number
        CannotOpen,   // the drive's backing could not be opened (errno text in `text`)
        ReadError,    // the backing failed to read (errno text)
        PastEnd,      // the range reaches past the end of the backing
        NotSupported, // a write, an unknown function or control code
    };
    Kind kind = Kind::None;
    std::string text;
};

class DiskService {
public:
    virtual ~DiskService() = default;

    // One device call. Returns false when the call itself cannot be made;
    // otherwise the service's outcome is in regs.reg_Flags (carry set = failed).
    virtual bool DeviceIoControl(std::uint32_t controlCode, DIOC_REGISTERS& regs) = 0;

    // The failure of the last call; kind None after a success.
    virtual const ServiceFailure& LastFailure() const = 0;

    // One operation's reading. Between BeginReadAhead and its EndReadAhead
    // the service may serve a read from bytes it read ahead earlier in that
    // stretch. The calls nest; when the outermost stretch ends, everything
    // read ahead is forgotten, so the next read goes to the drive again and
    // sees what the drive holds then. Outside every stretch, each read goes
    // to the drive for its own range alone. A service that never reads
    // ahead has nothing to do here.
    virtual void BeginReadAhead() {}
    virtual void EndReadAhead() {}

    // A fast path beside the device call, for writing a run of sectors
    // into a file as they are: `bytes` bytes from the start of sector
    // `startSector` of drive `driveNumber` (a file's last cluster is only
    // partly its own) go straight into the descriptor `to` at `toOffset`,
    // without passing through the caller's memory. Returns the bytes
    // copied, fewer when the drive ends or a read fails part way; -errno
    // when nothing was copied. It reports no failure of its own: whoever
    // gets fewer bytes than asked reads the rest with DeviceIoControl,
    // which says what failed where. A service that cannot copy this way
    // (the default) answers -EOPNOTSUPP; it only ever reads the drive.
    virtual std::int64_t CopySectors(std::int32_t driveNumber, std::uint32_t startSector, std::uint64_t bytes, int to,
                                     std::uint64_t toOffset);
};

// Opens the service; returns null when the service cannot start (an
// invalid handle). The default opener serves the installed drive table.
using DiskServiceOpener = std::function<std::unique_ptr<DiskService>()>;

inline std::int64_t DiskService::CopySectors(std::int32_t, std::uint32_t, std::uint64_t, int, std::uint64_t)
{
    return -EOPNOTSUPP;
}

DiskServiceOpener DefaultDiskServiceOpener();

} // namespace kestrine
