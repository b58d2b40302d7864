/*
 * Turns a set of EWF segment files into one readable run of bytes by way of a libewf handle. Open
 * gathers the segment names, opens the handle, turns away images with corrupted segments and asks
 * for the media size; only when all of that succeeds does an object take over the handle, which
 * its destructor closes and frees. ReadAt then serves byte ranges from that handle, one caller at
 * a time under the mutex. Failures in Open reach the caller as text built by reason(), which also
 * frees the libewf error.
 */
#include "platform/EwfBacking.h"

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
    // Cleared so that nothing of the first message remains behind the second text.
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
    // With outer "unable to open" and inner "no such file" the result is "unable to open (no such
    // file)"; equal texts are given once.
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
        // On failure both fields go back to null and 0: the destructor then frees nothing, and
        // callers need test only the count.
        if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &failure) != 1 ||
            count <= 0) {
            libewf_error_free(&failure);
            names = nullptr;
            count = 0;
        }
    }
    // The names belong to this object alone; a copy would free them a second time.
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

std::unique_ptr<EwfBacking> EwfBacking::Open(const std::string& path, std::string& error)
{
    libewf_error_t* failure = nullptr;
    // The segments are found from the first one's name (card.E01, card.E02,
    // ...); a name that is not a segment name is opened as the one segment.
    const Globbed globbed(path);
    // libewf takes non-const char pointers, so the path is copied into a writable, null-terminated
    // buffer. Its address is taken only after push_back, which may move the buffer.
    std::vector<char> alone(path.begin(), path.end());
    alone.push_back('\0');
    char* single[] = {alone.data()};

    libewf_handle_t* handle = nullptr;
    if (libewf_handle_initialize(&handle, &failure) != 1) {
        error = "libewf: " + reason(failure);
        return nullptr;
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
        // The reason is read before the handle is freed, since that call is given the same error
        // variable.
        error = "libewf: " + reason(failure);
        libewf_handle_free(&handle, &failure);
        libewf_error_free(&failure);
        return nullptr;
    }
    const int corrupted = libewf_handle_segment_files_corrupted(handle, &failure);
    // Below 0 the check itself failed and libewf has a reason; above 0 it found damage, for which
    // the text is supplied here.
    if (corrupted != 0) {
        error = "libewf: " + (corrupted < 0 ? reason(failure)
                                            : std::string("the segment files are corrupted or incomplete (truncated, "
                                                          "or a segment is missing)"));
        close();
        return nullptr;
    }
    size64_t size = 0;
    if (libewf_handle_get_media_size(handle, &size, &failure) != 1) {
        error = "libewf: " + reason(failure);
        close();
        return nullptr;
    }
    error.clear();
    // The constructor is private, so make_unique cannot reach it. From here the object owns the
    // handle.
    return std::unique_ptr<EwfBacking>(new EwfBacking(handle, size));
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
    // The names are copied into strings, as globbed frees its own on return.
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
    // The check above keeps the subtraction from wrapping. With a size of 1000, an offset of 900
    // and a 512-byte buffer, 100 bytes are asked for.
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
    const std::lock_guard lock(mutex_);
    libewf_error_t* failure = nullptr;
    const ssize_t n = libewf_handle_read_random(handle_, out.data(), length, static_cast<off64_t>(offset), &failure);
    libewf_error_free(&failure);
    // The count may be smaller than the buffer, so callers must go by the returned value.
    return n < 0 ? -EIO : n;
}

} // namespace kestrine
