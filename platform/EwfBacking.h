// An Expert Witness (EnCase) image, .E01 or .Ex01, read through libewf: the
// media it holds, as one backing however many segment files (.E01, .E02,
// ...) it was written in. libewf inflates the chunks and finds them through
// the segments' tables; we only ask it for bytes at an offset.
#pragma once

#include "platform/Backing.h"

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
    // card.img). Returns null and sets `error` to libewf's reason when
    // libewf refuses it, or finds its segment files corrupted or incomplete:
    // what a truncated or partly copied image holds past its break would be
    // served as zeros (and the libewf of Debian 12 loses the memory of each
    // missing chunk it is asked for).
    static std::unique_ptr<EwfBacking> Open(const std::string& path, std::string& error);
    // Whether the file at `path` begins with an EWF signature (EVF, LVF or
    // their version 2 forms); false too when it cannot be read.
    static bool HasSignature(const std::string& path);
    // The segment files of the image whose first segment is `path`, as Open
    // finds them.
    static std::vector<std::string> SegmentPaths(const std::string& path);
    ~EwfBacking() override;
    EwfBacking(const EwfBacking&) = delete;
    EwfBacking& operator=(const EwfBacking&) = delete;

    // Reads within the media; past its end nothing. A read libewf fails
    // (a chunk that does not inflate) is -EIO.
    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
    // The media's size in bytes.
    std::uint64_t Size() const { return size_; }

private:
    EwfBacking(std::intptr_t* handle, std::uint64_t size) : handle_(handle), size_(size) {}

    std::intptr_t* handle_; // a libewf_handle_t
    std::uint64_t size_;
    std::mutex mutex_; // a libewf handle keeps a current offset and caches: one read at a time
};

} // namespace kestrine
