/*
 * Presents the pieces of a split raw image as one continuous run of bytes. SegmentPaths works out
 * the piece names from the first one's; the constructor lays the given segments end to end, and
 * ReadAt maps an offset to a piece and carries on into later ones. starts_ holds one entry per
 * segment in the same order, and the binary search in ReadAt relies on it ascending.
 */
#include "platform/SplitRawBacking.h"

#include <algorithm>
#include <sys/stat.h>

namespace kestrine {

SplitRawBacking::SplitRawBacking(std::vector<Segment> segments) : segments_(std::move(segments))
{
    for (const Segment& s : segments_) {
        starts_.push_back(size_);
        size_ += s.length;
    }
}

std::vector<std::string> SplitRawBacking::SegmentPaths(const std::string& first)
{
    const std::size_t dot = first.rfind('.');
    const std::size_t slash = first.rfind('/');
    const std::size_t digits = dot == std::string::npos ? 0 : first.size() - dot - 1;
    // The suffix must be one to nine digits, all zeros up to a final 1: x.1 and x.001 qualify,
    // x.002 and x.011 do not and yield just the given path.
    const bool numbered = dot != std::string::npos && (slash == std::string::npos || dot > slash) && digits >= 1 &&
                          digits <= 9 &&
                          std::all_of(first.begin() + static_cast<std::ptrdiff_t>(dot) + 1, first.end(),
                                      [](char c) { return c >= '0' && c <= '9'; }) &&
                          first.back() == '1' &&
                          std::all_of(first.begin() + static_cast<std::ptrdiff_t>(dot) + 1, first.end() - 1,
                                      [](char c) { return c == '0'; });
    std::vector<std::string> paths{first};
    if (!numbered)
        return paths;
    const std::string stem = first.substr(0, dot + 1);
    std::uint64_t limit = 1;
    for (std::size_t i = 0; i < digits; ++i)
        limit *= 10;
    // Three digits give a limit of 1000, so names run from 002 to 999 at that width. The first one
    // stat fails on ends the set.
    for (std::uint64_t n = 2; n < limit; ++n) {
        std::string number = std::to_string(n);
        number.insert(0, digits - std::min(digits, number.size()), '0');
        const std::string next = stem + number;
        struct stat st {};
        if (::stat(next.c_str(), &st) != 0)
            break;
        paths.push_back(next);
    }
    return paths;
}

std::int64_t SplitRawBacking::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (offset >= size_ || out.empty())
        return 0;
    // The last piece that starts at or before the offset; empty pieces share
    // their start with the next one and are passed over.
    std::size_t i =
        static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
    std::size_t done = 0;
    while (done < out.size() && i < segments_.size()) {
        const std::uint64_t at = offset + done - starts_[i];
        // Steps over used-up and empty pieces. With lengths 100 and 50, reading 20 bytes at 90
        // takes 10 from the first, then 10 from the second at 0.
        if (at >= segments_[i].length) {
            ++i;
            continue;
        }
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, segments_[i].length - at));
        const std::int64_t n = segments_[i].backing->ReadAt(at, out.subspan(done, want));
        // Bytes already read win over the error, which is returned only when there are none.
        if (n < 0)
            return done != 0 ? static_cast<std::int64_t>(done) : n;
        done += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < want)
            break; // the piece ends early: what follows is not where the image says
    }
    return static_cast<std::int64_t>(done);
}

} // namespace kestrine
