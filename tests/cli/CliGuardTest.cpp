// kestrine-cli never writes onto the evidence: each way a target can lead
// back to the examined image or device is refused with exit code 5 and the
// reason, before anything is written, over real loop devices and real
// mounts (the tests skip, saying why, where the machine gives none).
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kOnDevice = "The recovered file cannot be saved on the drive being examined: writing there can "
                                  "overwrite the deleted data. Choose a folder on another drive.";
constexpr const char* kOver = "The recovered file cannot be written over the drive being examined.";

// A floppy with one deleted file, MEMO.TXT.
struct Evidence {
    FatImage image{ClusterPerSectorFloppy()};
    Evidence() { image.Copy("/MEMO.TXT", "a memo").Delete("/MEMO.TXT"); }
};

std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, ec))
        names.push_back(fs::relative(entry.path(), folder).string());
    return names;
}

// Expects the run refused with exit code 5, its one line beginning with
// `target: message (` and naming `found` in the reason, and nothing on stdout.
void expectRefused(const CliRun& r, const std::string& target, const char* message, const std::string& found)
{
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("kestrine-cli: " + target + ": " + message + " (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(found), std::string::npos) << r.err;
}

} // namespace

TEST(CliGuard, AnImageMountedThroughALoopDeviceIsNotWrittenInto)
{
    KESTRINE_SKIP_UNLESS_EMPTY(LoopDevicesUnavailable());
    KESTRINE_SKIP_UNLESS_EMPTY(FuseFatUnavailable());
    Evidence e;
    TempDir dir;
    const std::vector<std::uint8_t> before = e.image.Bytes();
    const LoopDevice loop(e.image.Path());
    const Mounted mount(Mounted::Kind::FuseFat, loop.Path(), dir.Path() / "mnt");
    const fs::path out = mount.At() / "out";
    const std::string source = e.image.Path().string();
    const std::vector<std::string> there = filesIn(mount.At()); // fusefat lists the volume label as a file

    expectRefused(RunCliCapture({"recover", "--all", "-o", out.string(), source}), out.string(), kOnDevice,
                  ", a loop device over " + source + ", which is the examined image");
    expectRefused(RunCliCapture({"recover", "-o", (out / "memo.txt").string(), source, "?EMO.TXT"}),
                  (out / "memo.txt").string(), kOnDevice, "which is the examined image");
    EXPECT_EQ(filesIn(mount.At()), there);
    EXPECT_TRUE(e.image.Bytes() == before);
}

TEST(CliGuard, ADeviceMountedThroughFuseIsNotWrittenInto)
{
    KESTRINE_SKIP_UNLESS_EMPTY(FuseFatUnavailable());
    Evidence e;
    TempDir dir;
    const std::vector<std::uint8_t> before = e.image.Bytes();
    {
        // The image itself served by fusefat: the folder's st_dev is the FUSE
        // connection, only the server tells where the data goes.
        const Mounted mount(Mounted::Kind::FuseFat, e.image.Path().string(), dir.Path() / "mnt");
        const fs::path out = mount.At() / "rescued";
        const std::vector<std::string> there = filesIn(mount.At());
        expectRefused(RunCliCapture({"recover", "--all", "--recursive", "-o", out.string(), e.image.Path().string()}),
                      out.string(), kOnDevice, "served by fusefat");
        EXPECT_EQ(filesIn(mount.At()), there);
    }
    KESTRINE_SKIP_UNLESS_EMPTY(LoopDevicesUnavailable());
    const LoopDevice loop(e.image.Path());
    const Mounted mount(Mounted::Kind::FuseFat, loop.Path(), dir.Path() / "mnt");
    const fs::path target = mount.At() / "memo.txt";
    const std::vector<std::string> there = filesIn(mount.At());
    expectRefused(RunCliCapture({"recover", "-o", target.string(), loop.Path(), "?EMO.TXT"}), target.string(),
                  kOnDevice, "which is the examined device " + loop.Path());
    expectRefused(RunCliCapture({"recover", "--all", "-o", (mount.At() / "new").string(), loop.Path()}),
                  (mount.At() / "new").string(), kOnDevice, "which is the examined device " + loop.Path());
    EXPECT_EQ(filesIn(mount.At()), there);
    EXPECT_TRUE(e.image.Bytes() == before);
}

TEST(CliGuard, TheFileBehindTheExaminedLoopDeviceIsNotReplaced)
{
    KESTRINE_SKIP_UNLESS_EMPTY(LoopDevicesUnavailable());
    Evidence e;
    const std::vector<std::uint8_t> before = e.image.Bytes();
    const LoopDevice loop(e.image.Path());
    const std::string image = e.image.Path().string();
    expectRefused(RunCliCapture({"recover", "--force", "-o", image, loop.Path(), "?EMO.TXT"}), image, kOver,
                  image + " is the file " + image + " behind the examined device " + loop.Path());
    // A link to it is the same file.
    TempDir dir;
    fs::create_symlink(e.image.Path(), dir.Path() / "evidence link.img");
    expectRefused(RunCliCapture({"recover", "--force", "-o", (dir.Path() / "evidence link.img").string(), loop.Path(),
                                 "?EMO.TXT"}),
                  (dir.Path() / "evidence link.img").string(), kOver, "behind the examined device");
    EXPECT_TRUE(e.image.Bytes() == before);
}

TEST(CliGuard, TheExaminedImageBoundOverAnotherFileIsNotReplaced)
{
    KESTRINE_SKIP_UNLESS_EMPTY(BindMountsUnavailable());
    Evidence e;
    TempDir dir;
    std::ofstream(dir.Path() / "copy.img") << "an older copy";
    const std::vector<std::uint8_t> before = e.image.Bytes();
    const Mounted bind(Mounted::Kind::Bind, e.image.Path().string(), dir.Path() / "copy.img");
    const std::string target = (dir.Path() / "copy.img").string();
    expectRefused(RunCliCapture({"recover", "--force", "-o", target, e.image.Path().string(), "?EMO.TXT"}), target,
                  kOver, target + " is the examined image " + e.image.Path().string());
    EXPECT_TRUE(e.image.Bytes() == before);
}

namespace {

std::vector<std::uint8_t> bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// An overlay shows its layers' files under device and inode numbers of its
// own: the image seen through it and the layer's file are still one file.
TEST(CliGuard, AnImageSeenThroughAnOverlayIsTheFileOfItsLayer)
{
    KESTRINE_SKIP_UNLESS_EMPTY(BindMountsUnavailable());
    KESTRINE_SKIP_UNLESS_EMPTY(FuseFatUnavailable());
    Evidence e;
    TempDir dir;
    fs::create_directories(dir.Path() / "lower");
    const fs::path lower = dir.Path() / "lower" / "card.img";
    fs::copy_file(e.image.Path(), lower);
    const std::vector<std::uint8_t> before = bytesOf(lower);
    const Mounted overlay(Mounted::Kind::Overlay, (dir.Path() / "lower").string(), dir.Path() / "merged");
    const std::string merged = (overlay.At() / "card.img").string();

    // Replaced by its own recovered file, under either name.
    struct Case {
        std::string examined, target;
    };
    for (const Case& c : {Case{merged, lower.string()}, Case{lower.string(), merged}})
        expectRefused(RunCliCapture({"recover", "--force", "-o", c.target, c.examined, "?EMO.TXT"}), c.target, kOver,
                      c.target + " is the examined image " + c.examined);

    // Served by fusefat from its layer, while examined through the overlay.
    const Mounted fuse(Mounted::Kind::FuseFat, lower.string(), dir.Path() / "mnt");
    const fs::path out = fuse.At() / "out";
    const std::vector<std::string> there = filesIn(fuse.At());
    expectRefused(RunCliCapture({"recover", "--all", "-o", out.string(), merged}), out.string(), kOnDevice,
                  "served by fusefat");
    EXPECT_EQ(filesIn(fuse.At()), there);
    EXPECT_TRUE(bytesOf(lower) == before);
}

// A folder of the output that is a link to the examined volume's mount:
// nothing is made through it, not a folder and not a staging file.
TEST(CliGuard, NoFolderIsMadeThroughALinkBelowTheOutput)
{
    KESTRINE_SKIP_UNLESS_EMPTY(FuseFatUnavailable());
    FatImage image{ClusterPerSectorFloppy()};
    image.MakeDir("/DOCS")
        .MakeDir("/DOCS/SUB")
        .Copy("/DOCS/NOTE.TXT", "a note")
        .Copy("/DOCS/SUB/LIST.TXT", "a list")
        .Delete("/DOCS/NOTE.TXT")
        .Delete("/DOCS/SUB/LIST.TXT");
    const std::vector<std::uint8_t> before = image.Bytes();
    TempDir dir;
    {
        const Mounted mount(Mounted::Kind::FuseFat, image.Path().string(), dir.Path() / "mnt");
        fs::create_directories(dir.Path() / "out");
        fs::create_symlink(mount.At(), dir.Path() / "out" / "DOCS");
        const std::vector<std::string> there = filesIn(mount.At());

        const CliRun r = RunCliCapture(
            {"recover", "--all", "--recursive", "-o", (dir.Path() / "out").string(), image.Path().string()});
        EXPECT_EQ(r.code, 5) << r.out << r.err;
        EXPECT_NE(r.out.find("0 recovered, 0 partially destroyed, 2 failed"), std::string::npos) << r.out;
        EXPECT_EQ(filesIn(mount.At()), there);
    }
    EXPECT_TRUE(image.Bytes() == before);
}
