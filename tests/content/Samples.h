// The content checks' sample files, made once by the build with real
// writers: Python's zipfile, a few lines of Python for PDF and MP4, and
// lame for MP3 (see make-samples.py). And the ways a test spoils them.
#pragma once

#include "content/CheckContent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine::test {

using Bytes = std::vector<std::uint8_t>;

// The sample `name` ("archive.zip", "tone.mp3", ...); "" is no bytes, for
// a case crafted from nothing.
Bytes Sample(const std::string& name);

// `bytes` with [from, from + length) replaced by bytes of another file, as
// when a fragment search or the free-cluster walk takes a wrong cluster.
Bytes Overwritten(Bytes bytes, std::size_t from, std::size_t length);

// The first `length` bytes of `bytes`.
Bytes Truncated(Bytes bytes, std::size_t length);

// Runs the dispatcher over `bytes`, as recovery does, through a source
// that fails the test on any read at or past the end.
Verdict Check(const Bytes& bytes);

// Writes a little-endian field into `bytes` (crafting headers).
void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value);
void PutBe32(Bytes& bytes, std::size_t at, std::uint32_t value);

// A spoiled file and where its damage may be reported: no earlier than the
// start of the structure that holds the spoiled bytes, no later than the
// spoiled bytes (or a little past them, where a decoder notices late).
struct Spoiled {
    Bytes bytes;
    std::uint64_t earliest;
    std::uint64_t latest;
};

struct SpoilCase {
    const char* name;
    const char* sample;
    std::function<Spoiled(Bytes)> spoil;
};

inline void PrintTo(const SpoilCase& c, std::ostream* os) { *os << c.name; }

// The table of spoiled samples each test file instantiates: each must be
// called damaged, at an offset within its window.
class SpoiledFile : public testing::TestWithParam<SpoilCase> {};

// Where `text` first occurs in `bytes` from `from` on.
std::size_t Find(const Bytes& bytes, std::string_view text, std::size_t from = 0);

} // namespace kestrine::test
