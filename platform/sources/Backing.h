// What a drive letter is bound to: a block device or an image file, opened
// read-only. The sector service reads through this interface so that the
// same service logic also runs over an image held in memory (tests, fuzzing).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kestrine {

class Backing {
public:
    virtual ~Backing() = default;

    // One read at a byte offset: the number of bytes read (0 at the end of
    // the backing, possibly fewer than asked), or -errno on failure.
    virtual std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;

    // The fast way to write a stretch of the backing into a file: `length`
    // bytes at `offset` into the descriptor `to` at `toOffset`, without
    // passing them through the caller's memory (platform/output/RangeCopy.h).
    // Returns the bytes copied (fewer where the backing ends or a read
    // fails part way), or -errno. A backing that is not one plain
    // descriptor (an E01, a split image, memory) refuses with -EOPNOTSUPP
    // and is read with ReadAt instead.
    virtual std::int64_t CopyOut(std::uint64_t offset, std::uint64_t length, int to, std::uint64_t toOffset);
};

// Reads as much of the range as the backing holds, retrying interrupted and
// partial reads: the bytes read (fewer only where the backing ends), or
// -errno when a read fails.
std::int64_t ReadUpTo(Backing& backing, std::uint64_t offset, std::span<std::uint8_t> out);

// A file or block device opened with O_RDONLY | O_CLOEXEC for the life of
// the object; a block device this user may not read is opened through
// udisks2 instead (platform/sources/UdisksDevice.h), and when that fails too the
// error is the device's own (EACCES). Open returns null and sets `error` to
// errno when it fails;
// anything but a regular file or a block device is refused (EISDIR for a
// directory, ENOTBLK for a FIFO, socket or character device) without
// waiting on it.
class FileBacking final : public Backing {
public:
    static std::unique_ptr<FileBacking> Open(const std::string& path, int& error);
    ~FileBacking() override;
    FileBacking(const FileBacking&) = delete;
    FileBacking& operator=(const FileBacking&) = delete;

    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
    std::int64_t CopyOut(std::uint64_t offset, std::uint64_t length, int to, std::uint64_t toOffset) override;
    int Descriptor() const { return fd_; }

private:
    explicit FileBacking(int fd) : fd_(fd) {}
    int fd_;
};

// An image held in memory.
class MemoryBacking final : public Backing {
public:
    explicit MemoryBacking(std::shared_ptr<const std::vector<std::uint8_t>> image) : image_(std::move(image)) {}
    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

private:
    std::shared_ptr<const std::vector<std::uint8_t>> image_;
};

} // namespace kestrine
