// The MP4 and MP3 checks over files made by real writers (lame for MP3, a
// box writer for MP4; see make-samples.py), whole, spoiled, cut short, and
// with crafted headers that point past the end.
#include "Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

namespace kestrine::test {
namespace {

// Runs the content check over whole samples, over samples spoiled in one known way, and over small
// files built in memory. Each SpoilCase names a sample and a function that takes its bytes and
// returns a Spoiled: the altered bytes with the lowest and highest offsets allowed for the damage.
// Cases with an empty sample name ignore their argument and build the file with Ftyp, Box and
// Join. The remaining tests call the check directly, for inputs that must pass, stay unchecked, or
// not be taken for MP3 at all.
TEST(MediaChecks, WholeFilesAreVerified)
{
    for (const char* name : {"movie.mp4", "wide.mp4", "tone.mp3", "vbr.mp3"}) {
        const Verdict verdict = Check(Sample(name));
        EXPECT_TRUE(verdict.IsVerified()) << name << ": " << VerdictText(verdict);
    }
}

// A box header: 32-bit size and type.
Bytes Box(const char* type, std::uint32_t size, Bytes payload = {})
{
    // The size is written as given and not compared with the payload, so a case can make a header
    // lie: Box("moov", 4) yields eight bytes that claim to be four.
    Bytes box(8);
    PutBe32(box, 0, size);
    std::copy_n(type, 4, box.begin() + 4);
    box.insert(box.end(), payload.begin(), payload.end());
    return box;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Eight header bytes and eight of payload make 16, so the box joined after this one starts at
// offset 16, the position the crafted cases expect.
Bytes Ftyp() { return Box("ftyp", 16, Bytes{'i', 's', 'o', 'm', 0, 0, 2, 0}); }

// The position of a box of `type` (its size field) in a sample.
std::size_t BoxAt(const Bytes& b, const char* type) { return Find(b, type) - 4; }

// MP3 frames of the samples are at most 1441 bytes (320 kbit/s at 32 kHz),
// and a stretch that spans a whole frame always breaks the chain.
constexpr std::uint64_t kFrame = 1441;

// The earliest offset is separate from the start of the stretch because damage can be reported at
// the start of the box or frame that holds it. The latest offset is the first byte after the
// stretch.
Spoiled Overwrite(Bytes b, std::size_t from, std::size_t length, std::uint64_t earliest)
{
    return {Overwritten(std::move(b), from, length), earliest, from + length};
}

INSTANTIATE_TEST_SUITE_P(
    Mp4, SpoiledFile,
    testing::Values(SpoilCase{"ChunkTableSpoiled", "movie.mp4",
                              [](Bytes b) {
                                  // The position must be taken before b is moved into Overwrite.
                                  // Chunk offsets start 16 bytes into the box and take four bytes
                                  // each, so table + 100 is entry 21 and 64 bytes spoil 16
                                  // entries.
                                  const std::size_t table = BoxAt(b, "stco");
                                  return Overwrite(std::move(b), table + 100, 64, table);
                              }},
                    SpoilCase{"BoxHeaderSpoiled", "movie.mp4",
                              [](Bytes b) {
                                  const std::size_t stbl = BoxAt(b, "stbl");
                                  return Overwrite(std::move(b), stbl, 8, stbl);
                              }},
                    SpoilCase{"CutInTheMediaData", "movie.mp4",
                              [](Bytes b) {
                                  // The header survives but its size now promises more bytes than
                                  // the file has, so the damage belongs exactly at the start of
                                  // the box.
                                  const std::size_t mdat = BoxAt(b, "mdat");
                                  return Spoiled{Truncated(std::move(b), mdat + 5000), mdat, mdat};
                              }},
                    SpoilCase{"CutInsideTheMovieBox", "wide.mp4",
                              [](Bytes b) {
                                  const std::size_t moov = BoxAt(b, "moov");
                                  return Spoiled{Truncated(std::move(b), moov + 300), moov, moov};
                              }},
                    SpoilCase{"HugeLargeSize", "wide.mp4",
                              [](Bytes b) {
                                  // A 64-bit box size follows the type, at offset 8. Overwriting
                                  // its upper half gives a value just below 2^63, which is still
                                  // positive in a signed 64-bit integer.
                                  const std::size_t mdat = BoxAt(b, "mdat");
                                  PutBe32(b, mdat + 8, 0x7FFFFFFF);
                                  return Spoiled{b, mdat, mdat};
                              }},
                    SpoilCase{"MovieBoxToTheEnd", "movie.mp4",
                              [](Bytes b) {
                                  // Size 0 makes moov swallow mdat: the chunks then lie in no mdat.
                                  const std::size_t moov = BoxAt(b, "moov");
                                  PutBe32(b, moov, 0);
                                  // The range covers the table's fixed part: 8 bytes of header, 4
                                  // of version and flags and 4 of entry count, up to the first
                                  // chunk offset.
                                  return Spoiled{b, BoxAt(b, "stco"), BoxAt(b, "stco") + 16};
                              }},
                    SpoilCase{"NoMovieBox", "",
                              [](Bytes) {
                                  // 16 bytes of ftyp and 12 of mdat make 28. That moov is missing
                                  // is known only once the file has ended, so the offset is the
                                  // file's end.
                                  return Spoiled{Join({Ftyp(), Box("mdat", 12, Bytes(4))}), 28, 28};
                              }},
                    SpoilCase{"BoxSmallerThanItsHeader", "",
                              [](Bytes) {
                                  return Spoiled{Join({Ftyp(), Box("moov", 4)}), 16, 16};
                              }},
                    SpoilCase{"LargeSizeWithNoRoomForIt", "",
                              [](Bytes) {
                                  // Size 1 announces a 64-bit size after the type, but the file
                                  // ends at byte 24, right behind the eight header bytes.
                                  return Spoiled{Join({Ftyp(), Box("mdat", 1)}), 16, 16};
                              }},
                    SpoilCase{"EndlessNesting", "", [](Bytes) {
                                  Bytes nested;
                                  // Each round wraps the previous result in eight more bytes, 8000
                                  // in the end. All the sizes are right, so depth is the only
                                  // thing to object to.
                                  for (int i = 0; i < 1000; ++i)
                                      nested = Box("trak", static_cast<std::uint32_t>(8 + nested.size()), nested);
                                  // moov is at 16 and the trak at depth n at 16 + 8 * n, so the
                                  // check has to give up no deeper than the 17th trak, at byte
                                  // 152.
                                  return Spoiled{
                                      Join(
                                          {Ftyp(), Box("moov", static_cast<std::uint32_t>(8 + nested.size()), nested)}),
                                      16, 16 + 8 * 17};
                              }}));

// The stretches start at offsets that need not be frame starts, so the frame they break may begin
// up to kFrame bytes earlier. For tone.mp3 the damage may lie from 10000 - 1441 = 8559 to 10000 +
// 2048 = 12048.
INSTANTIATE_TEST_SUITE_P(
    Mp3, SpoiledFile,
    testing::Values(SpoilCase{"MiddleStretch", "tone.mp3",
                              [](Bytes b) { return Overwrite(std::move(b), 10000, 2048, 10000 - kFrame); }},
                    SpoilCase{"VbrMiddleStretch", "vbr.mp3",
                              [](Bytes b) { return Overwrite(std::move(b), 7000, 2048, 7000 - kFrame); }},
                    SpoilCase{"CutShort", "tone.mp3",
                              [](Bytes b) {
                                  return Spoiled{Truncated(std::move(b), 20000), 20000 - kFrame, 20000};
                              }},
                    SpoilCase{"Id3v2SizeNotSyncsafe", "tone.mp3",
                              [](Bytes b) {
                                  // Bytes 6 to 9 of an ID3v2 header hold the tag size, seven bits
                                  // to a byte. A set top bit is therefore not a valid size.
                                  b[6] = 0x80;
                                  return Spoiled{b, 0, 0};
                              }},
                    SpoilCase{"Id3v2PastTheEnd", "tone.mp3",
                              [](Bytes b) {
                                  // This is a valid size byte, but as the highest of the four it
                                  // stands for 127 * 2^21, over 266 million bytes.
                                  b[6] = 0x7F;
                                  return Spoiled{b, 0, 0};
                              }},
                    SpoilCase{"ApeTagLargerThanTheFile", "vbr.mp3", [](Bytes b) {
                                  // An APE footer is 32 bytes: the eight-byte mark, then the
                                  // version at 8 and the tag size at 12, both little-endian.
                                  Bytes footer(32);
                                  std::copy_n("APETAGEX", 8, footer.begin());
                                  PutLe32(footer, 8, 2000);
                                  PutLe32(footer, 12, 0x7FFFFFFF);
                                  b.insert(b.end(), footer.begin(), footer.end());
                                  // The size is taken after the insertion, so size() - 32 is where
                                  // the footer itself starts.
                                  return Spoiled{b, b.size() - 32, b.size() - 32};
                              }}));

TEST(MediaChecks, TagsAtTheEndAreAllowed)
{
    // An empty APE tag (its footer alone) between the frames and the ID3v1 tag.
    Bytes mp3 = Sample("tone.mp3");
    Bytes footer(32);
    std::copy_n("APETAGEX", 8, footer.begin());
    PutLe32(footer, 8, 2000);
    // The APE size counts the footer but not a header, so 32 means a tag without items.
    PutLe32(footer, 12, 32);
    mp3.insert(mp3.end() - 128, footer.begin(), footer.end());
    EXPECT_TRUE(Check(mp3).IsVerified()) << VerdictText(Check(mp3));
}

TEST(MediaChecks, FreeFormatBitrateIsUnchecked)
{
    Bytes mp3 = Sample("vbr.mp3");
    // Clearing the upper four bits leaves sampling rate and padding as they were. Index 0 means
    // free format, where the header no longer tells the frame's length.
    mp3[2] &= 0x0F; // bitrate index 0
    const Verdict verdict = Check(mp3);
    EXPECT_EQ(verdict.Kind, VerdictKind::Unchecked) << VerdictText(verdict);
    EXPECT_EQ(verdict.Type, "MP3");
}

// MPEG audio's 11 sync bits begin one random file in 2,048: bytes are judged
// as MP3 only when frame headers of one stream chain from the start.
TEST(MediaChecks, SyncBitsAloneDoNotMakeAnMp3)
{
    // The fixed seed makes the noise the same on every run, so a case can't pass or fail by
    // chance.
    std::mt19937 random(26);
    const auto noise = [&random](std::size_t length) {
        Bytes bytes(length);
        for (std::uint8_t& b : bytes)
            b = static_cast<std::uint8_t>(random());
        return bytes;
    };
    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz, no padding: 417-byte frames.
    const auto frames = [](std::size_t count) {
        Bytes bytes;
        for (std::size_t i = 0; i < count; ++i) {
            // 144 * 128000 / 44100 is 417.96, rounded down to 417. After the four header bytes the
            // frame stays zero, as only the headers have to chain.
            Bytes frame(417);
            std::copy_n(std::array<std::uint8_t, 4>{0xFF, 0xFB, 0x90, 0x64}.begin(), 4, frame.begin());
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        return bytes;
    };
    const auto join = [](Bytes head, const Bytes& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        bool mp3;
    };
    // The cases pin the threshold from both sides: two chained frames before noise are too few and
    // three are enough, while two suffice if they end exactly at the end of the file, 834 bytes.
    const Case cases[] = {
        {"random bytes after FF E7", join({0xFF, 0xE7}, noise(8192)), false},
        {"one frame header, then random bytes", join(frames(1), noise(8192)), false},
        {"two chained frames, then random bytes", join(frames(2), noise(8192)), false},
        {"three chained frames, then random bytes", join(frames(3), noise(8192)), true},
        {"two frames that are the whole file", frames(2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict verdict = Check(c.bytes);
        // Only the type is asserted here, since the case is about which format the bytes are
        // judged as, not whether the noise behind the frames passes.
        if (c.mp3) {
            EXPECT_EQ(verdict.Type, "MP3") << VerdictText(verdict);
        } else {
            EXPECT_EQ(verdict.Kind, VerdictKind::Unchecked) << VerdictText(verdict);
            EXPECT_NE(verdict.Type, "MP3") << VerdictText(verdict);
        }
    }
}

} // namespace
} // namespace kestrine::test
