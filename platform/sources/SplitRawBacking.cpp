#include "platform/sources/SplitRawBacking.h"

#include <algorithm>
#include <dirent.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace kestrine {

SplitRawBacking::SplitRawBacking(std::vector<Segment> segments) : segments_(std::move(segments))
{
    for (const Segment& s : segments_) {
        starts_.push_back(size_);
        size_ += s.length;
    }
}

namespace {

// A first piece's name taken apart: "card." and the number's digits, when
// the name ends in a dot and 1 written with leading zeros ("card.001").
struct Numbering {
    std::string stem; // up to and with the dot
    std::size_t digits = 0;
};

std::optional<Numbering> numberingOf(const std::string& first)
{
    const std::size_t dot = first.rfind('.');
    const std::size_t slash = first.rfind('/');
    const std::size_t digits = dot == std::string::npos ? 0 : first.size() - dot - 1;
    const bool numbered = dot != std::string::npos && (slash == std::string::npos || dot > slash) && digits >= 1 &&
                          digits <= 9 && first.back() == '1' &&
                          std::all_of(first.begin() + static_cast<std::ptrdiff_t>(dot) + 1, first.end() - 1,
                                      [](char c) { return c == '0'; });
    if (!numbered)
        return std::nullopt;
    return Numbering{first.substr(0, dot + 1), digits};
}

std::string pieceName(const Numbering& numbering, std::uint64_t n)
{
    std::string number = std::to_string(n);
    number.insert(0, numbering.digits - std::min(numbering.digits, number.size()), '0');
    return numbering.stem + number;
}

} // namespace

std::vector<std::string> SplitRawBacking::SegmentPaths(const std::string& first)
{
    std::vector<std::string> paths{first};
    const std::optional<Numbering> numbering = numberingOf(first);
    if (!numbering)
        return paths;
    std::uint64_t limit = 1;
    for (std::size_t i = 0; i < numbering->digits; ++i)
        limit *= 10;
    for (std::uint64_t n = 2; n < limit; ++n) {
        const std::string next = pieceName(*numbering, n);
        struct stat st {};
        if (::stat(next.c_str(), &st) != 0)
            break;
        paths.push_back(next);
    }
    return paths;
}

std::string SplitRawBacking::MissingPiece(const std::string& first, std::size_t found)
{
    const std::optional<Numbering> numbering = numberingOf(first);
    if (!numbering)
        return {};
    // The folder is looked through once for a name of the set numbered
    // past the ones found.
    const std::size_t slash = numbering->stem.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : numbering->stem.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? numbering->stem : numbering->stem.substr(slash + 1);
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return {};
    bool later = false;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name.size() != prefix.size() + numbering->digits || !name.starts_with(prefix))
            continue;
        const std::string_view number = name.substr(prefix.size());
        if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (std::stoull(std::string(number)) > found) {
            later = true;
            break;
        }
    }
    ::closedir(listing);
    return later ? pieceName(*numbering, found + 1) : std::string();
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
        if (at >= segments_[i].length) {
            ++i;
            continue;
        }
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, segments_[i].length - at));
        const std::int64_t n = segments_[i].backing->ReadAt(at, out.subspan(done, want));
        if (n < 0)
            return done != 0 ? static_cast<std::int64_t>(done) : n;
        done += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < want)
            break; // the piece ends early: what follows is not where the image says
    }
    return static_cast<std::int64_t>(done);
}

} // namespace kestrine
