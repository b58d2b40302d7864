// One partition of a disk or image: a window of another backing, from a
// byte offset for a length. Every read is bounded to the window; a read
// that reaches its end stops there, as at the end of a file, and never
// touches the bytes of the next partition.
#pragma once

#include "platform/sources/Backing.h"

namespace kestrine {

class PartitionBacking final : public Backing {
public:
    PartitionBacking(std::unique_ptr<Backing> whole, std::uint64_t offset, std::uint64_t length)
        : whole_(std::move(whole)), offset_(offset), length_(length)
    {
    }

    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
    std::int64_t CopyOut(std::uint64_t offset, std::uint64_t length, int to, std::uint64_t toOffset) override;

private:
    std::unique_ptr<Backing> whole_;
    std::uint64_t offset_;
    std::uint64_t length_;
};

} // namespace kestrine
