// Copying a range of bytes from one descriptor into another without passing
// them through our own memory: copy_file_range lets the kernel move them
// (within one file system, often without touching the page cache twice),
// and where it refuses (across file systems on older kernels, from a block
// device, into a FUSE file or a pipe) the bytes go through pread and pwrite
// in large pieces instead. Neither descriptor's file position moves.
#pragma once

#include <cstdint>

namespace kestrine {

// Copies `length` bytes of `from` at `fromOffset` into `to` at `toOffset`.
// Returns the bytes copied: all of them, or fewer where `from` ends or a
// call failed part way; -errno when nothing could be copied because the
// first call failed. What was copied before a failure stays copied.
std::int64_t CopyRange(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset, std::uint64_t length);

} // namespace kestrine
