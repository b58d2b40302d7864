// A raw image cut into numbered pieces (card.001, card.002, ..., as `split
// -d --numeric-suffixes=1` or FTK Imager make them): the pieces read one
// after another as the one image they were cut from. Nothing inside a
// piece says it is one, so the set is known only from the first one's name.
#pragma once

#include "platform/sources/Backing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrine {

class SplitRawBacking final : public Backing {
public:
    struct Segment {
        std::unique_ptr<Backing> backing;
        std::uint64_t length = 0; // its bytes in the image
    };

    // The pieces in order, each read for exactly its length.
    explicit SplitRawBacking(std::vector<Segment> segments);

    // The files of the set that `first` begins: `first` itself when its
    // name ends in a dot and a number 1 written with leading zeros
    // ("card.001"), then the same name with 2, 3, ... in as many digits,
    // while each exists; the first missing number ends the set. Any other
    // name, or a first piece with no second one beside it, gives `first`
    // alone.
    static std::vector<std::string> SegmentPaths(const std::string& first);
    // The name of the piece after the `found` ones SegmentPaths gave, when
    // a piece numbered past it lies in the folder (card.001 and card.003
    // without card.002): a gap in the numbering, which would join pieces
    // that do not follow each other. Empty when there is none, or `first`
    // is no first piece's name.
    static std::string MissingPiece(const std::string& first, std::size_t found);

    // A read that crosses the end of a piece goes on in the next one; it
    // stops short only where a piece gives fewer bytes than its length
    // (shrunk since it was opened), and fails when the first piece it
    // touches fails.
    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
    std::uint64_t Size() const { return size_; }

private:
    std::vector<Segment> segments_;
    std::vector<std::uint64_t> starts_; // each piece's first byte in the image
    std::uint64_t size_ = 0;
};

} // namespace kestrine
