// The bytes a check reads: a recovered file as it would be written, read
// where the check asks instead of held whole. Recovery hands the checks a
// source over the clusters it would take, so that a 400 MB file is checked
// without a 400 MB buffer, and the fragment search can try another order
// of clusters without copying anything.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrine {

class CheckScratch;

class ContentSource {
public:
    virtual ~ContentSource() = default;
    // The file's length in bytes; no check reads at or past it.
    virtual std::uint64_t Size() const = 0;
    // Fills `into` from `offset` on, as far as the file goes: the number of
    // bytes read, short only at the end of the file. A failed read of the
    // underlying disk raises its exception, which passes through the checks.
    virtual std::size_t Read(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
};

// A file held in memory (the window's preview, the tests).
class MemorySource final : public ContentSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t Read(std::uint64_t offset, std::span<std::uint8_t> into) override;

private:
    std::span<const std::uint8_t> bytes_;
};

// The bytes [offset, offset + length) of another source, as a file of its
// own: a picture inside a PDF, checked by the picture's own check.
class SliceSource final : public ContentSource {
public:
    // `length` is clipped to what `whole` holds from `offset` on.
    SliceSource(ContentSource& whole, std::uint64_t offset, std::uint64_t length);
    std::uint64_t Size() const override { return length_; }
    std::size_t Read(std::uint64_t offset, std::span<std::uint8_t> into) override;

private:
    ContentSource& whole_;
    std::uint64_t offset_;
    std::uint64_t length_;
};

// How long a check may run. A crafted or damaged file can make a format
// walk long (a ZIP with a million members, an MP3 of one-byte frames); the
// check then stops and the verdict says so (Unchecked, "gave up after …").
// A caller that checks many candidates of one file lends the checks a
// scratch to keep their large buffers in from one check to the next; none,
// and each check allocates its own.
struct CheckBudget {
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    CheckScratch* Scratch = nullptr;
    bool Expired() const { return std::chrono::steady_clock::now() >= Deadline; }
};

} // namespace kestrine
