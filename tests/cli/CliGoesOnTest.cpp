// kestrine-cli goes on past what cannot be read or made, says what failed
// and where, and sums it up in its exit code; and its walks stop at a
// documented depth.
#include "cli/RecoverAllCommand.h"
#include "tests/cli/CliRun.h"
#include "tests/support/DirEntries.h"
#include "tests/support/FatImage.h"
#include "tests/support/ImageBytes.h"
#include "tests/support/Mounts.h"
#include "volume/DirectoryTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// FAT16 with 2 KiB clusters. BETA and its deleted file come first on the
// disk, then 6 MiB of filler, then ALPHA and its deleted file. The image is
// cut after the filler's first MiB: ALPHA's cluster lies past the end, but
// it sorts first, so a walk that stops at it never reaches BETA.
class UnreadableFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        image_.MakeDir("/BETA").Copy("/BETA/B.TXT", "beta file").Copy("/BETA/GONE-B.TXT", beta_);
        image_.Copy("/FILLER.BIN", std::string(6 << 20, 'f'));
        image_.MakeDir("/ALPHA").Copy("/ALPHA/GONE-A.TXT", "lost with its folder");
        image_.Delete("/BETA/GONE-B.TXT").Delete("/ALPHA/GONE-A.TXT");
        fs::resize_file(image_.Path(), 2 << 20);
    }

    FatImage image_{{16, 16384, 512, 4}};
    const std::string beta_ = PatternContent(3000, 7);
    const std::string reason_ = ": /ALPHA: Error reading disk at bytes "; // each of its sectors, passed over
};

} // namespace

TEST_F(UnreadableFolder, LsReportsItAndListsTheRest)
{
    const CliRun r = RunCliCapture({"ls", "--recursive", "--tsv", image_.Path().string()});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.out.find("/BETA\tfile\tB.TXT\t"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("/ALPHA\t"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.rfind("kestrine-cli: " + image_.Path().string() + reason_, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("(the range reaches past the end of the drive)\n"), std::string::npos) << r.err;
}

TEST_F(UnreadableFolder, RecoverAllReportsItAndRecoversTheRest)
{
    TempDir out;
    const CliRun r =
        RunCliCapture({"recover", "--all", "--recursive", "-o", out.Path().string(), image_.Path().string()});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(WithoutVerdicts(r.out), "BETA/?ONE-B.TXT  3000 bytes  recovered\n"
                                      "1 recovered, 0 partially destroyed, 0 failed, 1 folder(s) not read whole\n");
    EXPECT_TRUE(ReadWholeFile(out.Path() / "BETA" / "?ONE-B.TXT") == beta_);
    EXPECT_EQ(r.err.rfind("kestrine-cli: " + image_.Path().string() + reason_, 0), 0u) << r.err;
}

TEST(CliGoesOn, AReadFailingInOneFileIsThatFilesFailure)
{
    // FIRST's clusters come first; SECOND's second half lies past the cut.
    FatImage image({16, 16384, 512, 4});
    const std::string first = PatternContent(2048, 1);
    image.Copy("/FIRST.BIN", first).Copy("/SECOND.BIN", PatternContent(2000000, 2));
    image.Delete("/FIRST.BIN").Delete("/SECOND.BIN");
    fs::resize_file(image.Path(), (1 << 20) - 4096);

    TempDir out;
    const CliRun r = RunCliCapture({"recover", "--all", "-o", out.Path().string(), image.Path().string()});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(WithoutVerdicts(r.out),
              "?ECOND.BIN  2000000 bytes  failed: Error reading disk at byte 1044480 (the range reaches past the "
              "end of the drive)\n"
              "?IRST.BIN  2048 bytes  recovered\n"
              "1 recovered, 0 partially destroyed, 1 failed\n");
    EXPECT_TRUE(ReadWholeFile(out.Path() / "?IRST.BIN") == first);
    EXPECT_FALSE(fs::exists(out.Path() / "?ECOND.BIN"));
}

TEST(CliGoesOn, AFolderThatCannotBeMadeSaysWhy)
{
    FatImage image;
    image.MakeDir("/DOCS").Copy("/DOCS/OLD.TXT", "old").Copy("/TOP.TXT", "top");
    image.Delete("/DOCS/OLD.TXT").Delete("/TOP.TXT");
    TempDir out;
    std::ofstream(out.Path() / "DOCS") << "a file where the folder would go";
    // Not "No such file or directory" for every file in it, but the reason.

    const CliRun r =
        RunCliCapture({"recover", "--all", "--recursive", "-o", out.Path().string(), image.Path().string()});
    EXPECT_EQ(r.code, 5);
    EXPECT_NE(WithoutVerdicts(r.out).find("?OP.TXT  3 bytes  recovered\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DOCS/?LD.TXT  3 bytes  failed: " + (out.Path() / "DOCS").string() + ": Not a directory\n"),
              std::string::npos)
        << r.out;
}

TEST(CliGoesOn, AFolderOnAReadOnlyFileSystemSaysSo)
{
    KESTRINE_SKIP_UNLESS_EMPTY(BindMountsUnavailable());
    FatImage image;
    image.Copy("/TOP.TXT", "top").Delete("/TOP.TXT");
    TempDir folder, at;
    const Mounted readOnly(Mounted::Kind::Bind, folder.Path().string(), at.Path(), "ro");
    const fs::path output = at.Path() / "rescued";

    const CliRun r = RunCliCapture({"recover", "--all", "-o", output.string(), image.Path().string()});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(WithoutVerdicts(r.out), "?OP.TXT  3 bytes  failed: " + output.string() +
                                          ": Read-only file system\n"
                                          "0 recovered, 0 partially destroyed, 1 failed\n");
}

TEST(CliGoesOn, ProgressIsClearedBeforeEachResultLine)
{
    FatImage image;
    image.Copy("/ONE.TXT", "1").Copy("/TWO.TXT", "22");
    image.Delete("/ONE.TXT").Delete("/TWO.TXT");
    TempDir out;
    cli::RecoverOptions options;
    options.source = image.Path().string();
    options.output = out.Path().string();
    options.all = true;
    options.progress = true;
    // One stream for both, as on a terminal: a result line must never
    // follow the progress text on the same line.
    std::ostringstream terminal;
    ASSERT_EQ(cli::RunRecoverAll(options, terminal, terminal), 0);
    EXPECT_EQ(WithoutVerdicts(terminal.str()), "\r[1/2] ?NE.TXT\x1B[K\r\x1B[K?NE.TXT  1 bytes  recovered\n"
                                               "\r[2/2] ?WO.TXT\x1B[K\r\x1B[K?WO.TXT  2 bytes  recovered\n"
                                               "\r\x1B[K2 recovered, 0 partially destroyed, 0 failed\n");
}

TEST(CliGoesOn, SourcesThatHoldNoVolumeAreRefusedAtOnce)
{
    TempDir dir;
    const fs::path fifo = dir.Path() / "fifo", socketPath = dir.Path() / "socket";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const std::pair<std::string, std::string> cases[] = {
        {fifo.string(), "is a FIFO, not a disk image or block device"},
        {socketPath.string(), "is a socket, not a disk image or block device"},
        {"/dev/null", "is a character device, not a disk image or block device"},
        {dir.Path().string(), "Is a directory"},
    };
    for (const auto& [source, reason] : cases) {
        const CliRun r = RunCliCapture({"ls", source});
        EXPECT_EQ(r.code, 2) << source;
        EXPECT_EQ(r.err, "kestrine-cli: " + source + ": " + reason + "\n");
    }
    ::close(s);
}

TEST(CliGoesOn, AWalkStopsAtItsDepthAndSaysWhere)
{
    // A floppy whose root holds D, which holds D, ... one cluster each,
    // deeper than any walk goes.
    const BootParams params = FloppyParams();
    ImageBytes bytes(params, 2880);
    const std::uint32_t levels = kMaxDirectoryDepth + 3;
    auto slot = [](const ShortEntry& e) {
        const Slot s = MakeShortSlot(e);
        return std::string(s.begin(), s.end());
    };
    bytes.PutBytes(19 * 512, slot({"D          ", 0x10, 2}));
    for (std::uint32_t level = 1; level <= levels; ++level) {
        const std::uint32_t cluster = level + 1;
        std::string entries = slot({".          ", 0x10, cluster}) + slot({"..         ", 0x10, cluster - 1});
        if (level < levels)
            entries += slot({"D          ", 0x10, cluster + 1});
        bytes.PutBytes(std::uint64_t{33 + cluster - 2} * 512, entries);
        bytes.SetFat(params, 12, cluster, 0xFFF);
    }
    TempDir dir;
    const fs::path image = dir.Path() / "deep.img";
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.Bytes().data()), static_cast<std::streamsize>(bytes.Bytes().size()));

    const CliRun r = RunCliCapture({"ls", "--recursive", "--tsv", image.string()});
    EXPECT_EQ(r.code, 3);
    // The root and kMaxDirectoryDepth levels below it are listed.
    std::string deepest;
    for (std::size_t level = 0; level < kMaxDirectoryDepth; ++level)
        deepest += "/D";
    EXPECT_NE(r.out.find(deepest + "\tdir\tD\t"), std::string::npos);
    EXPECT_EQ(r.out.find(deepest + "/D\t"), std::string::npos);
    EXPECT_EQ(r.err, "kestrine-cli: " + image.string() + ": " + deepest + ": " + TooDeepText() + "\n");
}
