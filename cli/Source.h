// Opening the SOURCE of a command: an image file or a block device, bound to
// a drive letter of its own and mounted as a FAT volume. A source with a
// partition table is mounted at one of its FAT or exFAT partitions.
#pragma once

#include "platform/sources/PartitionTable.h"
#include "volume/FAT.h"

#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace kestrine::cli {

// The letter a command's source is served under.
inline constexpr char kSourceDrive = 'C';

// A command's failure: what to print after "kestrine-cli: " (also its
// what()) and the exit code.
struct CommandError : std::exception {
    CommandError(int code, std::string text) : exitCode(code), message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }

    int exitCode;
    std::string message;
};

struct OpenedSource {
    PartitionTable table;   // no Scheme when the source has no partition table
    unsigned partition = 0; // the partition mounted; 0 for the whole source
    std::unique_ptr<FAT> volume;
};

// Opens SOURCE. With a partition table: the partition numbered `partition`,
// or with 0 the only FAT partition there is; `--partition` is needed when
// there are several. Partitions the table places wrongly (overlapping,
// past the end) are told on `err`. Throws CommandError (exit 2 or 3) naming
// the source and the reason when it cannot be opened, is no FAT volume, or
// cannot be read.
OpenedSource OpenSource(const std::string& source, unsigned partition, std::ostream& err);

// The mounted volume of OpenSource, its 8.3 names read in code page
// `codePage`. A code page not to be had is a usage error (exit 1).
// `volumeOffset`, when given, gets where the volume begins in the source
// (the partition's start; 0 without a partition table).
std::unique_ptr<FAT> MountSource(const std::string& source, unsigned partition, std::ostream& err,
                                 unsigned codePage = kDefaultCodePage, std::uint64_t* volumeOffset = nullptr);

// The partition table, one line each: "partition 1: start 1048576, length
// 16777216, type 0x0e, FAT16, label ONE".
void PrintPartitionTable(const PartitionTable& table, std::ostream& out);

} // namespace kestrine::cli
