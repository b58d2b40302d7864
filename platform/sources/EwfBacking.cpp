#include "platform/sources/EwfBacking.h"

#include <libewf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kestrine {

namespace {

// libewf's reason: its outermost message, and the innermost one (where the
// fault was met) when that is another, without the trailing periods.
std::string reason(libewf_error_t*& error)
{
    if (error == nullptr)
        return "unknown error";
    std::vector<char> text(4096, '\0');
    std::string outer, trace;
    if (libewf_error_sprint(error, text.data(), text.size()) > 0)
        outer = text.data();
    std::fill(text.begin(), text.end(), '\0');
    if (libewf_error_backtrace_sprint(error, text.data(), text.size()) > 0)
        trace = text.data();
    libewf_error_free(&error);
    auto trim = [](std::string line) {
        while (!line.empty() && (line.back() == '.' || line.back() == '\n' || line.back() == ' '))
            line.pop_back();
        return line;
    };
    outer = trim(outer);
    // The backtrace lists the innermost message first, one a line.
    std::string inner = trim(trace.substr(0, trace.find('\n')));
    if (outer.empty())
        return inner.empty() ? "unknown error" : inner;
    return inner.empty() || inner == outer ? outer : outer + " (" + inner + ")";
}

// The segment files found from the first one's name; none when the name is
// not a segment name.
struct Globbed {
    char** names = nullptr;
    int count = 0;
    explicit Globbed(const std::string& path)
    {
        libewf_error_t* failure = nullptr;
        if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &failure) != 1 ||
            count <= 0) {
            libewf_error_free(&failure);
            names = nullptr;
            count = 0;
        }
    }
    Globbed(const Globbed&) = delete;
    Globbed& operator=(const Globbed&) = delete;
    ~Globbed()
    {
        if (names != nullptr) {
            libewf_error_t* error = nullptr;
            libewf_glob_free(names, count, &error);
            libewf_error_free(&error);
        }
    }
};

} // namespace

Expected<std::unique_ptr<EwfBacking>, std::string> EwfBacking::Open(const std::string& path)
{
    libewf_error_t* failure = nullptr;
    // The segments are found from the first one's name (card.E01, card.E02,
    // ...); a name that is not a segment name is opened as the one segment.
    const Globbed globbed(path);
    std::vector<char> alone(path.begin(), path.end());
    alone.push_back('\0');
    char* single[] = {alone.data()};

    libewf_handle_t* handle = nullptr;
    if (libewf_handle_initialize(&handle, &failure) != 1) {
        return Unexpected("libewf: " + reason(failure));
    }
    auto close = [&handle] {
        libewf_error_t* ignored = nullptr;
        libewf_handle_close(handle, &ignored);
        libewf_error_free(&ignored);
        libewf_handle_free(&handle, &ignored);
        libewf_error_free(&ignored);
    };
    const bool opened = globbed.count > 0
                            ? libewf_handle_open(handle, globbed.names, globbed.count, LIBEWF_OPEN_READ, &failure) == 1
                            : libewf_handle_open(handle, single, 1, LIBEWF_OPEN_READ, &failure) == 1;
    if (!opened) {
        std::string error = "libewf: " + reason(failure);
        libewf_handle_free(&handle, &failure);
        libewf_error_free(&failure);
        return Unexpected(std::move(error));
    }
    const int corrupted = libewf_handle_segment_files_corrupted(handle, &failure);
    if (corrupted != 0) {
        std::string error =
            "libewf: " + (corrupted < 0 ? reason(failure)
                                        : std::string("the segment files are corrupted or incomplete (truncated, "
                                                      "or a segment is missing)"));
        close();
        return Unexpected(std::move(error));
    }
    size64_t size = 0;
    if (libewf_handle_get_media_size(handle, &size, &failure) != 1) {
        std::string error = "libewf: " + reason(failure);
        close();
        return Unexpected(std::move(error));
    }
    std::uint32_t bytesPerSector = 0;
    if (libewf_handle_get_bytes_per_sector(handle, &bytesPerSector, &failure) != 1 || bytesPerSector == 0) {
        std::string error =
            "libewf: " +
            (bytesPerSector == 0 && failure == nullptr ? std::string("its sector size is 0") : reason(failure));
        close();
        return Unexpected(std::move(error));
    }
    return std::unique_ptr<EwfBacking>(new EwfBacking(handle, size, bytesPerSector));
}

bool EwfBacking::HasSignature(const std::string& path)
{
    libewf_error_t* failure = nullptr;
    const int found = libewf_check_file_signature(path.c_str(), &failure);
    libewf_error_free(&failure);
    return found == 1;
}

std::vector<std::string> EwfBacking::SegmentPaths(const std::string& path)
{
    const Globbed globbed(path);
    if (globbed.count == 0)
        return {path};
    return std::vector<std::string>(globbed.names, globbed.names + globbed.count);
}

EwfBacking::~EwfBacking()
{
    libewf_error_t* ignored = nullptr;
    libewf_handle_close(handle_, &ignored);
    libewf_error_free(&ignored);
    libewf_handle_free(&handle_, &ignored);
    libewf_error_free(&ignored);
}

std::int64_t EwfBacking::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (offset >= size_)
        return 0;
    const std::lock_guard lock(mutex_);
    // A chunk already known to have failed is not handed on again.
    const std::int64_t before = beforeFailedChunk(offset, std::min<std::uint64_t>(out.size(), size_ - offset));
    if (before <= 0)
        return before;
    libewf_error_t* failure = nullptr;
    const ssize_t n = libewf_handle_read_random(handle_, out.data(), static_cast<std::size_t>(before),
                                                static_cast<off64_t>(offset), &failure);
    libewf_error_free(&failure);
    if (n <= 0)
        return n < 0 ? -EIO : 0;
    // The read succeeds over a chunk that fails its checksum: only the list
    // of checksum errors tells, so it is looked at after every read.
    refreshFailedChunks();
    return beforeFailedChunk(offset, static_cast<std::uint64_t>(n));
}

void EwfBacking::refreshFailedChunks()
{
    libewf_error_t* failure = nullptr;
    std::uint32_t count = 0;
    if (libewf_handle_get_number_of_checksum_errors(handle_, &count, &failure) != 1) {
        libewf_error_free(&failure);
        return;
    }
    if (count == 0 && failedChunks_.empty())
        return;
    std::vector<Stretch> failed;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t firstSector = 0;
        std::uint64_t sectors = 0;
        if (libewf_handle_get_checksum_error(handle_, i, &firstSector, &sectors, &failure) != 1) {
            libewf_error_free(&failure);
            continue;
        }
        // Sector numbers as libewf keeps them, so cut at the media's end
        // before they are multiplied into bytes.
        const std::uint64_t mediaSectors = (size_ + bytesPerSector_ - 1) / bytesPerSector_;
        if (firstSector >= mediaSectors || sectors == 0)
            continue;
        sectors = std::min(sectors, mediaSectors - firstSector);
        failed.push_back({firstSector * bytesPerSector_, std::min(size_, (firstSector + sectors) * bytesPerSector_)});
    }
    // What was found before stays failed, whatever libewf's list says now.
    failed.insert(failed.end(), failedChunks_.begin(), failedChunks_.end());
    std::sort(failed.begin(), failed.end(), [](const Stretch& a, const Stretch& b) { return a.First < b.First; });
    failedChunks_.clear();
    for (const Stretch& s : failed) {
        if (!failedChunks_.empty() && s.First <= failedChunks_.back().End)
            failedChunks_.back().End = std::max(failedChunks_.back().End, s.End);
        else
            failedChunks_.push_back(s);
    }
}

std::int64_t EwfBacking::beforeFailedChunk(std::uint64_t offset, std::uint64_t length) const
{
    // The first failed stretch that ends after the offset.
    const auto at = std::upper_bound(failedChunks_.begin(), failedChunks_.end(), offset,
                                     [](std::uint64_t o, const Stretch& s) { return o < s.End; });
    if (at == failedChunks_.end() || at->First >= offset + length)
        return static_cast<std::int64_t>(length);
    if (at->First <= offset)
        return -EIO;
    return static_cast<std::int64_t>(at->First - offset);
}

} // namespace kestrine
