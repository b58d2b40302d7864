// The content checks' sample files, made once per test program by real
// writers: Python's zipfile, a few lines of Python for PDF and MP4 (see
// make-samples.py), and lame for MP3. And the ways a test spoils them.
#pragma once

#include "content/CheckContent.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrine::test {

using Bytes = std::vector<std::uint8_t>;

// The sample `name` ("archive.zip", "tone.mp3", ...).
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

} // namespace kestrine::test
