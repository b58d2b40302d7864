// Hashes of recovered bytes, checked against coreutils' md5sum, sha1sum
// and sha256sum over the same bytes.
#include "content/Digests.h"
#include "tests/content/ContentFiles.h"
#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kestrine::test {
namespace {

// The hexadecimal value a coreutils tool prints for `path`.
std::string CoreutilsHash(const char* tool, const std::string& path)
{
    const std::string line = RunTool({tool, path});
    return line.substr(0, line.find(' '));
}

TEST(Digests, EqualWhatCoreutilsComputes)
{
    const TempDir dir;
    // Empty, one byte, and more than the one-megabyte pieces a source is
    // read in, ending part way into a piece.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, (std::size_t{1} << 20) * 2 + 4097}) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 977) & 0xFF);
        const std::string path = (dir.Path() / ("file" + std::to_string(size))).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));

        StrictSource source(bytes);
        const DigestKind kinds[] = {DigestKind::Sha256, DigestKind::Md5, DigestKind::Sha1};
        const std::vector<Digest> got = DigestsOf(source, kinds);
        const std::vector<Digest> expected{{DigestKind::Sha256, CoreutilsHash("sha256sum", path)},
                                           {DigestKind::Md5, CoreutilsHash("md5sum", path)},
                                           {DigestKind::Sha1, CoreutilsHash("sha1sum", path)}};
        EXPECT_EQ(got, expected) << size << " bytes";
    }
}

TEST(Digests, ListsAreParsedInTheOrderGiven)
{
    using Kinds = std::vector<DigestKind>;
    EXPECT_EQ(ParseDigestList("md5,sha1,sha256"), (Kinds{DigestKind::Md5, DigestKind::Sha1, DigestKind::Sha256}));
    EXPECT_EQ(ParseDigestList("sha256,md5,sha256"), (Kinds{DigestKind::Sha256, DigestKind::Md5}));
    for (const char* bad : {"", "crc32", "md5,", "MD5", "md5,,sha1"})
        EXPECT_EQ(ParseDigestList(bad), std::nullopt) << '"' << bad << '"';
}

} // namespace
} // namespace kestrine::test
