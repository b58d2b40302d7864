// An Expert Witness (EnCase) image, .E01 or .Ex01, read through libewf: the
// media it holds, as one backing however many segment files (.E01, .E02,
// ...) it was written in. libewf inflates the chunks and finds them through
// the segments' tables; we only ask it for bytes at an offset.
#pragma once

#include "base/Expected.h"
#include "platform/sources/Backing.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kestrine {

class EwfBacking final : public Backing {
public:
    // Opens the image whose first segment is `path`, with the segments
    // beside it that libewf finds from that name (one file alone when the
    // name is not one of its segment names, as for an image renamed
    // card.img). Returns libewf's reason instead when libewf refuses it, or finds its segment files corrupted or incomplete:
    // what a truncated or partly copied image holds past its break would be
    // served as zeros (and the libewf of Debian 12 loses the memory of each
    // missing chunk it is asked for).
    static Expected<std::unique_ptr<EwfBacking>, std::string> Open(const std::string& path);
    // Whether the file at `path` begins with an EWF signature (EVF, LVF or
    // their version 2 forms); false too when it cannot be read.
    static bool HasSignature(const std::string& path);
    // The segment files of the image whose first segment is `path`, as Open
    // finds them.
    static std::vector<std::string> SegmentPaths(const std::string& path);
    ~EwfBacking() override;
    EwfBacking(const EwfBacking&) = delete;
    EwfBacking& operator=(const EwfBacking&) = delete;

    // Reads within the media; past its end nothing. A chunk that does not
    // inflate, or whose bytes fail the checksum stored with them, is
    // unreadable, as a bad sector of a disk is: a read that reaches one
    // stops where it begins, and one that starts in it is -EIO. (libewf
    // itself hands such a chunk on as zeros, or as the damaged bytes, and
    // only notes it in its list of checksum errors.)
    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
    // The media's size in bytes.
    std::uint64_t Size() const { return size_; }

private:
    EwfBacking(std::intptr_t* handle, std::uint64_t size, std::uint32_t bytesPerSector)
        : handle_(handle), size_(size), bytesPerSector_(bytesPerSector)
    {
    }

    // A stretch of the media, bytes [First, End).
    struct Stretch {
        std::uint64_t First = 0;
        std::uint64_t End = 0;
    };
    // Takes libewf's list of checksum errors again (it grows, and merges
    // neighbouring chunks, as chunks are read).
    void refreshFailedChunks();
    // How many bytes from `offset` on, of at most `length`, come before the
    // first failed chunk; -EIO when `offset` lies in one.
    std::int64_t beforeFailedChunk(std::uint64_t offset, std::uint64_t length) const;

    std::intptr_t* handle_; // a libewf_handle_t
    std::uint64_t size_;
    std::uint32_t bytesPerSector_;
    std::vector<Stretch> failedChunks_; // sorted, from libewf's checksum errors
    std::mutex mutex_;                  // a libewf handle keeps a current offset and caches: one read at a time
};

} // namespace kestrine
