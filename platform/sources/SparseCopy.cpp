/*
 * Fills a memory file from a backing, block by block on demand. The file has its full size from
 * construction, so copied bytes keep their offsets. A set of block numbers lets later calls skip
 * what was already tried.
 */
#include "platform/sources/SparseCopy.h"

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace kestrine {

SparseCopy::SparseCopy(Backing& source, std::uint64_t size) : source_(source), size_(size)
{
    fd_ = ::memfd_create("kestrine-sparse-copy", MFD_CLOEXEC);
    // off_t is signed, so a larger size is refused before the cast could make it negative.
    if (fd_ >= 0 && (size > static_cast<std::uint64_t>(INT64_MAX) || ::ftruncate(fd_, static_cast<off_t>(size)) != 0)) {
        ::close(fd_);
        fd_ = -1;
    }
}

SparseCopy::~SparseCopy()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool SparseCopy::Copy(std::uint64_t offset, std::uint64_t length)
{
    if (fd_ < 0 || offset >= size_ || length == 0)
        return false;
    // Clamping the length first keeps the sum from overflowing.
    const std::uint64_t end = offset + std::min(length, size_ - offset);
    bool copied = false;
    std::vector<std::uint8_t> buffer;
    // A range from 1.5 MiB to 2.5 MiB takes blocks 1 and 2.
    for (std::uint64_t block = offset / kBlockBytes; block * kBlockBytes < end; ++block) {
        if (blocks_.count(block) != 0)
            continue;
        if (blocks_.size() >= kMaxBlocks)
            break;
        // Noted before the read, so a failed block also counts towards the limit and is not tried
        // again.
        blocks_.insert(block);
        copied = true;
        const std::uint64_t at = block * kBlockBytes;
        const std::size_t bytes = static_cast<std::size_t>(std::min(kBlockBytes, size_ - at));
        buffer.resize(bytes);
        const std::int64_t got = ReadUpTo(source_, at, buffer); // a block that fails to read stays zeros
        const std::size_t done = got > 0 ? static_cast<std::size_t>(got) : 0;
        for (std::size_t written = 0; written < done;) {
            const ssize_t n = ::pwrite(fd_, buffer.data() + written, done - written, static_cast<off_t>(at + written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
    }
    return copied;
}

} // namespace kestrine
