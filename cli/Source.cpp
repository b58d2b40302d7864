/*
 * Finds the FAT volume in an image file or block device and mounts it. MountSource checks the code
 * page, then has OpenSource vet the source, read its partition table and settle on one partition,
 * or on the whole source when there is no table. The local mount then builds the FAT object over a
 * drive table with that single entry. Failures leave as CommandError, whose exit code tells a
 * usage error, a source that cannot be opened and a read error apart.
 */
#include "cli/Source.h"

#include "cli/ExitCodes.h"
#include "platform/dos/SectorService.h"
#include "platform/sources/ImageFile.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

namespace kestrine::cli {

namespace {

std::string describe(const Partition& p)
{
    std::string line = "partition " + std::to_string(p.Number) + ": start " + std::to_string(p.Offset) + ", length " +
                       std::to_string(p.Length) + ", type " + p.Type;
    // Content() may give no more than "type " and the type, which the line already has; it is
    // added only when it says something else.
    if (const std::string content = p.Content(); content != "type " + p.Type)
        line += ", " + content;
    if (!p.Label.empty())
        line += ", label " + p.Label;
    // Problem has to read as a verb phrase: here it follows "it", and in OpenSource it follows the
    // partition's number.
    if (!p.Usable())
        line += "; not offered: it " + p.Problem;
    return line;
}

std::string listing(const PartitionTable& table)
{
    std::ostringstream text;
    PrintPartitionTable(table, text);
    return text.str();
}

// Refuses the source with the reason, then the partition table.
[[noreturn]] void refuse(const std::string& reason, const PartitionTable& table)
{
    // The listing ends in a newline even for a table without partitions, since the scheme line is
    // always printed. The pop_back below therefore removes that newline and nothing else.
    std::string message = reason + "\n" + listing(table);
    message.pop_back(); // the caller ends the message's line
    throw CommandError{kExitCannotOpen, message};
}

// `shown` serves only the messages; the drive is opened by `source`. A null `partition` leaves the
// drive's partition, offset and length as Drive initialises them, for a source mounted whole.
std::unique_ptr<FAT> mount(const std::string& source, const std::string& shown, const Partition* partition)
{
    Drive drive;
    drive.Letter = kSourceDrive;
    drive.Backing = source;
    if (partition != nullptr) {
        drive.Partition = partition->Number;
        drive.Offset = partition->Offset;
        drive.Length = partition->Length;
    }
    DriveTable table({drive});
    // The lambda holds its own copy of the table. The volume keeps no tie to this function's
    // locals, and a capture by reference would dangle once mount returns.
    auto volume = std::make_unique<FAT>(kSourceDrive, [table] { return std::make_unique<SectorService>(table); });

    // A failed mount is read from Failure() after construction. Only a read error gets its own
    // exit code; the other two failures break out to the shared throw below.
    switch (volume->Failure()) {
    case MountFailure::None: return volume;
    case MountFailure::ReadFailed:
        throw CommandError{kExitReadFailed, shown + ": read error: " + volume->FailureReason()};
    case MountFailure::CannotOpen:
    case MountFailure::NotFat: break;
    }
    throw CommandError{kExitCannotOpen, shown + ": " + volume->FailureReason()};
}

} // namespace

void PrintPartitionTable(const PartitionTable& table, std::ostream& out)
{
    out << "partition-table: " << table.Scheme << '\n';
    for (const Partition& p : table.Partitions)
        out << describe(p) << '\n';
}

OpenedSource OpenSource(const std::string& source, unsigned partition, std::ostream& err)
{
    // stat follows symbolic links, so a link is judged by what it points to.
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        throw CommandError{kExitCannotOpen, source + ": " + std::strerror(errno)};
    // Only an image file or a block device holds a volume. Anything else is
    // refused before it is opened: opening a FIFO would wait for a writer
    // forever, and a character device or socket has no sectors to read.
    if (S_ISDIR(st.st_mode))
        throw CommandError{kExitCannotOpen, source + ": " + std::strerror(EISDIR)};
    // `kind` stays null for a regular file or a block device, and those go on to be opened.
    if (const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                           : S_ISCHR(st.st_mode)  ? "a character device"
                                                  : nullptr)
        throw CommandError{kExitCannotOpen,
                           source + ": is " + std::string(kind) + ", not a disk image or block device"};

    // A source that cannot be opened says so, before any talk of partitions:
    // an E01 that libewf refuses with libewf's reason.
    const OpenedImage image = OpenImage(source);
    if (!image.backing)
        throw CommandError{kExitCannotOpen, source + ": " + image.error};

    OpenedSource opened;
    opened.table = ReadPartitionTable(image);
    const PartitionTable& table = opened.table;
    if (!table.Present()) {
        if (partition != 0)
            throw CommandError{kExitCannotOpen, source + ": has no partition table, so no partition " +
                                                    std::to_string(partition) + "; leave out --partition"};
        opened.volume = mount(source, source, nullptr);
        return opened;
    }

    // What the table places wrongly is told whichever partition is used.
    for (const Partition& p : table.Partitions)
        if (p.TableFault)
            err << "kestrine-cli: " << source << ": partition " << p.Number << " " << p.Problem << "; it is left out\n";

    // A partition asked for by number must exist and be Openable(). With 0, the choice is made
    // only when exactly one is Usable(): none or two are refused, with the table listed so that
    // the user can pick. refuse never returns, so `chosen` is not null after either branch.
    const Partition* chosen = nullptr;
    if (partition != 0) {
        chosen = table.Find(partition);
        if (chosen == nullptr)
            refuse(source + " has no partition " + std::to_string(partition), table);
        if (!chosen->Openable())
            refuse(source + " partition " + std::to_string(partition) + " " + chosen->Problem, table);
    } else {
        const std::vector<const Partition*> usable = table.Usable();
        if (usable.empty())
            refuse(source + " holds no FAT partition", table);
        if (usable.size() > 1)
            refuse(source + " holds " + std::to_string(usable.size()) +
                       " FAT partitions; choose one with --partition N",
                   table);
        chosen = usable.front();
    }
    // The number is handed out rather than the pointer, because `chosen` points into this table;
    // MountSource looks the partition up again by number.
    opened.partition = chosen->Number;
    opened.volume = mount(source, source + " partition " + std::to_string(chosen->Number), chosen);
    return opened;
}

// `err` is captured by reference in the volume's notice, so the stream must outlive the returned
// volume. `volumeOffset` may be null when the caller has no use for it.
std::unique_ptr<FAT> MountSource(const std::string& source, unsigned partition, std::ostream& err, unsigned codePage,
                                 std::uint64_t* volumeOffset)
{
    // Checked before the source is touched, so a bad --codepage is a usage error even if the
    // source does not exist.
    const Expected<CodePage, std::string> page = CodePageNumbered(codePage);
    if (!page)
        throw CommandError{kExitUsage, "--codepage " + std::to_string(codePage) + ": " + page.error()};
    OpenedSource opened = OpenSource(source, partition, err);
    if (volumeOffset != nullptr) {
        // Partition 0 means that none was chosen, and the offset is then 0. For a partition whose
        // Offset is 1048576, the caller gets 1048576.
        const Partition* mounted = opened.partition != 0 ? opened.table.Find(opened.partition) : nullptr;
        *volumeOffset = mounted != nullptr ? mounted->Offset : 0;
    }
    std::unique_ptr<FAT> volume = std::move(opened.volume);
    volume->SetShortNameCodePage(*page);
    // A FAT sector read from another copy is said, once, and the command goes on.
    volume->SetNotice([&err](const std::string& line) { err << "kestrine-cli: " << line << '\n'; });
    return volume;
}

} // namespace kestrine::cli
