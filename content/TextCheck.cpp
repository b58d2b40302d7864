// Text is told by its first bytes (up to 4 KiB): no NUL byte, hardly any
// control characters other than white space, and either valid UTF-8 or
// plausible single-byte text (a code page such as 437 or 1252, where bytes
// from 0x80 up are letters and signs, but fewer than a third of them).
// Anything else is not claimed: Unchecked with no type, for another check
// or none. UTF-16 text, full of NUL bytes, is not claimed either.
//
// A claimed file is then read whole. A NUL byte is damage wherever it is
// (zeroed clusters, another file's binary data). A file that started as
// UTF-8 (a multi-byte sequence or a byte-order mark within its first bytes)
// must stay valid UTF-8, and its first invalid sequence is the damage. A
// file whose first bytes are plain ASCII is decided by its first byte from
// 0x80 up: a valid UTF-8 sequence makes it UTF-8 from there on, anything
// else makes it single-byte text, where only a NUL byte is damage.
#include "content/Checks.h"
#include "content/GaveUp.h"
#include "content/SourceReader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kestrine {

namespace {

constexpr std::size_t kHeadBytes = 4096;
constexpr std::size_t kPieceBytes = 1 << 20;

enum class Encoding { Undecided, Utf8, SingleByte };

// One UTF-8 sequence being read: how many continuation bytes are still
// due, and the range the next one must lie in (narrower after E0, ED, F0
// and F4, which shuts out overlong forms, surrogates and code points past
// U+10FFFF).
struct Utf8Sequence {
    int pending = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;

    // Starts a sequence at a byte from 0x80 up; false when no sequence
    // starts with it.
    bool Lead(std::uint8_t byte)
    {
        low = 0x80;
        high = 0xBF;
        if (byte >= 0xC2 && byte <= 0xDF)
            pending = 1;
        else if (byte >= 0xE0 && byte <= 0xEF)
            pending = 2;
        else if (byte >= 0xF0 && byte <= 0xF4)
            pending = 3;
        else
            return false;
        if (byte == 0xE0)
            low = 0xA0;
        else if (byte == 0xED)
            high = 0x9F;
        else if (byte == 0xF0)
            low = 0x90;
        else if (byte == 0xF4)
            high = 0x8F;
        return true;
    }

    bool Continue(std::uint8_t byte)
    {
        if (byte < low || byte > high)
            return false;
        low = 0x80;
        high = 0xBF;
        --pending;
        return true;
    }
};

bool IsControl(std::uint8_t byte)
{
    // Tab, line feed, vertical tab, form feed, carriage return, and DOS's
    // end-of-file mark and escape (ANSI colours) occur in real text.
    if (byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r' || byte == 0x1A || byte == 0x1B)
        return false;
    return byte < 0x20 || byte == 0x7F;
}

// How the first bytes read: not text, or the encoding the file starts in.
std::optional<Encoding> ClassifyHead(std::span<const std::uint8_t> head, bool fileGoesOn)
{
    if (head.empty())
        return std::nullopt;
    std::size_t controls = 0, high = 0, sequences = 0;
    bool validUtf8 = true;
    Utf8Sequence sequence;
    for (const std::uint8_t byte : head) {
        if (byte == 0)
            return std::nullopt;
        controls += IsControl(byte);
        high += byte >= 0x80;
        if (!validUtf8)
            continue;
        if (sequence.pending > 0) {
            validUtf8 = sequence.Continue(byte);
            sequences += validUtf8 && sequence.pending == 0;
        } else if (byte >= 0x80) {
            validUtf8 = sequence.Lead(byte);
        }
    }
    // A sequence cut by the end of the head is whole in the file.
    if (sequence.pending > 0 && !fileGoesOn)
        validUtf8 = false;
    if (controls * 100 > head.size())
        return std::nullopt;
    if (validUtf8)
        return sequences > 0 ? Encoding::Utf8 : Encoding::Undecided;
    if (high * 3 > head.size())
        return std::nullopt;
    return Encoding::SingleByte;
}

// True when none of the 8 bytes at `bytes` is NUL or 0x80 and up.
bool PlainAscii8(const std::uint8_t* bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    return ((word | ((word - kOnes) & ~word)) & kHighs) == 0;
}

} // namespace

Verdict CheckText(ContentSource& source, const CheckBudget& budget)
{
    const auto started = std::chrono::steady_clock::now();
    const std::string text = "text";
    SourceReader reader(source);
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(kHeadBytes, reader.Size())));
    if (!reader.Take(head))
        return Unchecked();
    const std::optional<Encoding> start = ClassifyHead(head, reader.Size() > head.size());
    if (!start)
        return Unchecked();
    reader.Seek(0);

    Encoding encoding = *start;
    Utf8Sequence sequence;
    std::uint64_t sequenceAt = 0;
    while (true) {
        if (budget.Expired())
            return GaveUp(text, started);
        const std::uint64_t pieceAt = reader.Offset();
        const std::span<const std::uint8_t> piece = reader.TakeUpTo(kPieceBytes);
        if (piece.empty())
            break;
        std::size_t i = 0;
        while (i < piece.size()) {
            if (sequence.pending == 0) {
                while (i + 8 <= piece.size() && PlainAscii8(piece.data() + i))
                    i += 8;
                if (i == piece.size())
                    break;
            }
            const std::uint8_t byte = piece[i];
            if (sequence.pending > 0) {
                if (sequence.Continue(byte)) {
                    ++i;
                    if (sequence.pending == 0 && encoding == Encoding::Undecided)
                        encoding = Encoding::Utf8;
                } else if (encoding == Encoding::Utf8) {
                    return DamagedAt(text, sequenceAt, "not UTF-8");
                } else {
                    // Not a sequence after all: single-byte text. This byte
                    // is looked at again as such.
                    encoding = Encoding::SingleByte;
                    sequence.pending = 0;
                }
                continue;
            }
            if (byte == 0)
                return DamagedAt(text, pieceAt + i, "a NUL byte");
            if (byte >= 0x80 && encoding != Encoding::SingleByte) {
                sequenceAt = pieceAt + i;
                if (!sequence.Lead(byte)) {
                    if (encoding == Encoding::Utf8)
                        return DamagedAt(text, sequenceAt, "not UTF-8");
                    encoding = Encoding::SingleByte;
                }
            }
            ++i;
        }
    }
    if (sequence.pending > 0 && encoding == Encoding::Utf8)
        return DamagedAt(text, sequenceAt, "the file ends inside a UTF-8 sequence");
    return Verified(text);
}

} // namespace kestrine
