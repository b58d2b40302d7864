// The ZIP and PDF checks over files made by real writers (see
// make-samples.py), whole, spoiled in the middle, cut short, and with
// crafted fields that point outside the file.
#include "Samples.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kestrine::test {
namespace {

TEST(ArchiveChecks, WholeFilesAreVerified)
{
    for (const char* name :
         {"archive.zip", "streamed.zip", "zip64.zip", "document.pdf", "updated.pdf", "xrefstream.pdf"}) {
        const Verdict verdict = Check(Sample(name));
        EXPECT_TRUE(verdict.IsVerified()) << name << ": " << VerdictText(verdict);
    }
}

// The archive is still recognised, so the verdict carries the type ZIP although its contents could
// not be judged.
TEST(ArchiveChecks, AMemberOfAnUnknownMethodLeavesTheArchiveUnchecked)
{
    const Verdict verdict = Check(Sample("bzip2.zip"));
    EXPECT_EQ(verdict.Kind, VerdictKind::Unchecked) << VerdictText(verdict);
    EXPECT_EQ(verdict.Type, "ZIP");
}

TEST(ArchiveChecks, AnEmptyArchiveIsVerified)
{
    // A ZIP without members is just its 22-byte end record: the signature, then zero counts,
    // sizes, offset and comment length.
    Bytes empty(22, 0);
    PutLe32(empty, 0, 0x06054b50);
    EXPECT_TRUE(Check(empty).IsVerified()) << VerdictText(Check(empty));
}

// The end-of-central-directory record of a sample without a comment, and
// the central directory it points to.
std::size_t EndRecord(const Bytes& zip) { return zip.size() - 22; }
// Reads the little-endian directory offset at byte 16 of the end record. The top byte is widened
// before its shift, since a value of 128 or more shifted by 24 would not fit an int. Needs at
// least 22 bytes and an end record that has not been cut off or altered.
std::size_t Directory(const Bytes& zip)
{
    const std::size_t end = EndRecord(zip);
    return zip[end + 16] | (zip[end + 17] << 8) | (zip[end + 18] << 16) | (std::size_t{zip[end + 19]} << 24);
}

// The members of archive.zip are 6-10 KB each, the last one stored.
constexpr std::uint64_t kMember = 10 * 1024 + 100;

// Inflate notices bad data a few bytes after it begins, and may notice it
// only past the spoiled stretch: its bit stream does not resynchronise.
constexpr std::uint64_t kDecoderSlack = 256;

// Pairs the damaged bytes with the earliest and latest offsets at which the damage may be
// reported. MiddleStretch in archive.zip, for instance, allows 20000 - 10340 = 9660 up to 20000 +
// 4096 + 256 = 24352.
Spoiled Overwrite(Bytes b, std::size_t from, std::size_t length, std::uint64_t earliest)
{
    return {Overwritten(std::move(b), from, length), earliest, from + length + kDecoderSlack};
}

INSTANTIATE_TEST_SUITE_P(
    Zip, SpoiledFile,
    testing::Values(SpoilCase{"MiddleStretch", "archive.zip",
                              [](Bytes b) { return Overwrite(std::move(b), 20000, 4096, 20000 - kMember); }},
                    SpoilCase{"StretchInTheLastStoredMember", "archive.zip",
                              [](Bytes b) {
                                  // The directory follows the last member's data and members are
                                  // at least 6 KB, so 3000 bytes before it lies inside that stored
                                  // member.
                                  const std::size_t at = Directory(b) - 3000;
                                  return Overwrite(std::move(b), at, 100, at - kMember);
                              }},
                    SpoilCase{"CutShort", "archive.zip",
                              [](Bytes b) {
                                  // The member that is cut may have begun up to 10340 bytes
                                  // earlier, so reports from 19660 to 30000 are accepted.
                                  return Spoiled{Truncated(std::move(b), 30000), 30000 - kMember, 30000};
                              }},
                    SpoilCase{"StreamedCutShort", "streamed.zip",
                              [](Bytes b) {
                                  return Spoiled{Truncated(std::move(b), 4000), 0, 4000};
                              }},
                    SpoilCase{"StreamedMiddleStretch", "streamed.zip",
                              [](Bytes b) { return Overwrite(std::move(b), 2500, 512, 0); }},
                    SpoilCase{"Zip64CutShort", "zip64.zip",
                              [](Bytes b) {
                                  return Spoiled{Truncated(std::move(b), 2000), 0, 2000};
                              }},
                    SpoilCase{"CutInsideTheDirectory", "archive.zip",
                              [](Bytes b) {
                                  // The offset has to be read first: the cut removes the end
                                  // record that Directory reads it from.
                                  const std::size_t directory = Directory(b);
                                  return Spoiled{Truncated(std::move(b), directory + 200), directory, directory + 200};
                              }},
                    SpoilCase{"DirectoryPastTheEnd", "archive.zip",
                              [](Bytes b) {
                                  // Byte 16 of the end record holds the directory's offset. The
                                  // value stays below 0xFFFFFFFF, which in ZIP refers the reader
                                  // to a ZIP64 record instead. The record with the bad field is
                                  // the only place accepted.
                                  PutLe32(b, EndRecord(b) + 16, 0xFFFFFF00);
                                  return Spoiled{b, EndRecord(b), EndRecord(b)};
                              }},
                    SpoilCase{"MemberPastTheEnd", "archive.zip",
                              [](Bytes b) {
                                  // Byte 42 of a directory entry is the offset of the member's
                                  // local header. The blame falls on the first entry, where the
                                  // directory starts, not on the place it points to.
                                  PutLe32(b, Directory(b) + 42, 0xFFFFFF00);
                                  return Spoiled{b, Directory(b), Directory(b)};
                              }},
                    SpoilCase{"HugeCompressedSize", "archive.zip",
                              [](Bytes b) {
                                  // Byte 20 of the first directory entry is the compressed size.
                                  // Unlike a bad offset, this is expected at byte 0 and not in the
                                  // directory.
                                  PutLe32(b, Directory(b) + 20, 0xFFFFFFF0);
                                  return Spoiled{b, 0, 0};
                              }},
                    SpoilCase{"EntryCountWrong", "archive.zip", [](Bytes b) {
                                  // Raises the low byte of the total entry count by one, so the
                                  // end record promises a member more than the directory lists.
                                  b[EndRecord(b) + 10] += 1;
                                  return Spoiled{b, EndRecord(b), EndRecord(b)};
                              }}));

// Writes text over the bytes at `at` without changing the file's length, so every other offset
// stays true. The text must fit inside the file. Unlike Overwrite it adds no slack: the caller
// gives both ends of the range.
Spoiled Replace(Bytes b, std::size_t at, std::string_view text, std::uint64_t earliest, std::uint64_t latest)
{
    std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return {std::move(b), earliest, latest};
}

// The objects of the PDF samples are under 2 KB each.
constexpr std::uint64_t kObject = 2048;

INSTANTIATE_TEST_SUITE_P(
    Pdf, SpoiledFile,
    testing::Values(SpoilCase{"MiddleStretch", "document.pdf",
                              [](Bytes b) { return Overwrite(std::move(b), 6000, 512, 6000 - kObject); }},
                    SpoilCase{"CutShort", "document.pdf",
                              [](Bytes b) {
                                  return Spoiled{Truncated(std::move(b), 9000), 9000 - kObject, 9000};
                              }},
                    SpoilCase{"CutBeforeEof", "document.pdf",
                              [](Bytes b) {
                                  // The size is kept from before the cut, so the range runs from
                                  // 40 bytes before the old end up to that end, four bytes past
                                  // the new one.
                                  const std::size_t size = b.size();
                                  return Spoiled{Truncated(std::move(b), size - 4), size - 40, size};
                              }},
                    SpoilCase{"OlderTableSpoiled", "updated.pdf",
                              [](Bytes b) {
                                  // Rows of a cross-reference table are 20 bytes long, so 40 bytes
                                  // from its start is inside the second row, past the heading and
                                  // the row of object 0. The range begins at the table, because
                                  // the whole table may be blamed.
                                  const std::size_t table = Find(b, "xref\n0 ");
                                  return Overwrite(std::move(b), table + 40, 8, table);
                              }},
                    SpoilCase{"XrefStreamMiddleStretch", "xrefstream.pdf",
                              [](Bytes b) { return Overwrite(std::move(b), 7000, 300, 7000 - kObject); }},
                    SpoilCase{"XrefStreamDataSpoiled", "xrefstream.pdf",
                              [](Bytes b) {
                                  const std::size_t object = Find(b, "/Type /XRef") - 8;
                                  return Overwrite(std::move(b), Find(b, "stream\n", object) + 20, 4, object);
                              }},
                    SpoilCase{"StartXrefPastTheEnd", "document.pdf",
                              [](Bytes b) {
                                  // "startxref" and its line break take 10 bytes, so this is the
                                  // first digit of the offset.
                                  const std::size_t at = Find(b, "startxref") + 10;
                                  return Replace(std::move(b), at, "99999", 0, b.size());
                              }},
                    SpoilCase{"EntryPastTheEnd", "document.pdf",
                              [](Bytes b) {
                                  // The text found is the second half of the row for object 0, so
                                  // 10 bytes on begins the row for object 1. Ten nines fill its
                                  // offset field exactly and keep the row 20 bytes long.
                                  const std::size_t row = Find(b, " 65535 f \n") + 10;
                                  return Replace(std::move(b), row, "9999999999", row, row);
                              }},
                    SpoilCase{"EntryOnAnotherObject", "document.pdf",
                              [](Bytes b) {
                                  // The second object's row names the first object's offset.
                                  const std::size_t row = Find(b, " 65535 f \n") + 10;
                                  // Only the ten offset digits are copied; the second row keeps
                                  // its generation and type.
                                  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(row), 10,
                                              b.begin() + static_cast<std::ptrdiff_t>(row + 20));
                                  // The table itself remains well formed, so the mismatch is
                                  // expected near the start of the file, where the wrong offset
                                  // leads.
                                  return Spoiled{b, 0, 100};
                              }},
                    SpoilCase{"HugeEntryCount", "document.pdf",
                              [](Bytes b) {
                                  // "xref\n0 " is seven bytes long, so the entry count starts at
                                  // table + 7. The eight digits run on over the bytes after the
                                  // old count.
                                  const std::size_t table = Find(b, "xref\n0 ");
                                  return Replace(std::move(b), table + 7, "99999999", table, table + 7);
                              }},
                    SpoilCase{"StreamLengthWrong", "document.pdf", [](Bytes b) {
                                  // Only the first digit of the length changes, as 1234 would
                                  // become 9234. No byte moves, so the table's offsets still hold
                                  // and the blame belongs to the object itself.
                                  const std::size_t object = Find(b, "4 0 obj");
                                  return Replace(std::move(b), Find(b, "/Length ", object) + 8, "9", object, object);
                              }}));

TEST(ArchiveChecks, EndlessNestingEndsQuickly)
{
    // The arrays are opened and never closed. A parser that recursed once per bracket without a
    // limit could run out of stack here instead of returning a verdict.
    std::string text = "%PDF-1.4\n1 0 obj\n" + std::string(100000, '[') + "\n";
    Bytes pdf(text.begin(), text.end());
    EXPECT_EQ(Check(pdf).Kind, VerdictKind::Damaged);
}

} // namespace
} // namespace kestrine::test
