// The save guard: nothing is written over or onto the evidence. Real files,
// links, loop devices, kernel and FUSE mounts where the machine gives them
// (the tests that need root, loop devices or FUSE skip, saying why);
// mount tables and sysfs trees handed in as text for the relations no test
// can make on any machine (a partition and its disk, a mapped device).
#include "platform/output/SaveGuard.h"
#include "platform/output/OutputFile.h"
#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

const char* refusalName(SaveRefusal refusal)
{
    switch (refusal) {
    case SaveRefusal::None: return "allowed";
    case SaveRefusal::OverExamined: return "over the examined";
    case SaveRefusal::OnExaminedDevice: return "on the examined device";
    }
    return "?";
}

struct Case {
    fs::path target;
    SaveRefusal expected;
};

// Checks every case with the guard, and writes each refused one whose
// folder exists through WriteFileAt (the open-then-fstat check) to see it
// refused there too.
void expectVerdicts(const SaveGuard& guard, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        const SaveVerdict verdict = guard.Check(c.target.string());
        EXPECT_STREQ(refusalName(verdict.refusal), refusalName(c.expected)) << c.target << ": " << verdict.reason;
        if (c.expected == SaveRefusal::None || !fs::exists(c.target.parent_path()))
            continue;
        const std::uint8_t bytes[] = {'x'};
        const WriteResult written = WriteFileAt(c.target.string(), Replace::Allowed, guard, bytes, 1);
        EXPECT_EQ(written.outcome, c.expected == SaveRefusal::OverExamined ? WriteOutcome::OverExaminedDrive
                                                                           : WriteOutcome::OnExaminedDevice)
            << c.target << " when opened";
    }
}

dev_t deviceOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_dev;
}

std::string numbers(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

} // namespace

TEST(SaveGuard, TheEvidenceUnderAnyOfItsNamesIsRefused)
{
    FatImage examined, otherDrive;
    const std::vector<std::uint8_t> before = examined.Bytes(), otherBefore = otherDrive.Bytes();
    TempDir dir;
    fs::create_hard_link(examined.Path(), dir.Path() / "hard link");
    fs::create_symlink(examined.Path(), dir.Path() / "symlink");
    fs::create_symlink(dir.Path() / "symlink", dir.Path() / "symlink to the symlink");
    std::ofstream(dir.Path() / "someone else's file") << "theirs";

    // The window's guard: the examined drive, and every drive of its table.
    const SaveGuard guard({examined.Path().string()}, {examined.Path().string(), otherDrive.Path().string()});
    expectVerdicts(guard, {
                              {examined.Path(), SaveRefusal::OverExamined},
                              {dir.Path() / "hard link", SaveRefusal::OverExamined},
                              {dir.Path() / "symlink", SaveRefusal::OverExamined},
                              {dir.Path() / "symlink to the symlink", SaveRefusal::OverExamined},
                              {otherDrive.Path(), SaveRefusal::OverExamined}, // kestrine a.img b.img
                              {"/dev/null", SaveRefusal::OverExamined},       // any device node
                              {dir.Path() / "someone else's file", SaveRefusal::None},
                              {examined.Folder() / "beside the image.txt", SaveRefusal::None},
                              {dir.Path() / "no such folder" / "x.txt", SaveRefusal::None},
                          });
    EXPECT_TRUE(examined.Bytes() == before);
    EXPECT_TRUE(otherDrive.Bytes() == otherBefore);
    EXPECT_EQ(guard.Check((dir.Path() / "hard link").string()).reason,
              (dir.Path() / "hard link").string() + " is the examined image " + examined.Path().string());
    EXPECT_EQ(guard.Check("/dev/null").reason, "/dev/null is a device node");
    // Nothing examined: only device nodes.
    EXPECT_TRUE(SaveGuard().Check(examined.Path().string()).Allowed());
}

// Kernel mounts of loop devices: an ext2 image stands for the evidence
// here (the kernel has no FAT driver on every machine; the command line's
// tests do the same over FUSE with FAT images).
class SaveGuardOnLoopDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRINE_SKIP_UNLESS_EMPTY(LoopDevicesUnavailable());
        MakeExt2Image(image_);
        loop_ = std::make_unique<LoopDevice>(image_);
        mount_ = std::make_unique<Mounted>(Mounted::Kind::Ext2, loop_->Path(), dir_.Path() / "mnt");
    }
    void TearDown() override
    {
        mount_.reset();
        loop_.reset();
    }
    fs::path mnt() const { return dir_.Path() / "mnt"; }

    TempDir dir_;
    fs::path image_ = dir_.Path() / "evidence.img";
    std::unique_ptr<LoopDevice> loop_;
    std::unique_ptr<Mounted> mount_;
};

TEST_F(SaveGuardOnLoopDevices, AMountOfTheExaminedImageIsRefused)
{
    TempDir elsewhere;
    const SaveGuard guard({image_.string()});
    expectVerdicts(guard, {
                              {mnt() / "x.txt", SaveRefusal::OnExaminedDevice},
                              {mnt() / "out" / "deeper" / "x.txt", SaveRefusal::OnExaminedDevice},
                              {elsewhere.Path() / "x.txt", SaveRefusal::None},
                          });
    const SaveVerdict verdict = guard.CheckFolder((mnt() / "out").string());
    EXPECT_EQ(verdict.refusal, SaveRefusal::OnExaminedDevice);
    EXPECT_NE(verdict.reason.find(fs::path(loop_->Path()).filename().string() + ", a loop device over " +
                                  image_.string() + ", which is the examined image"),
              std::string::npos)
        << verdict.reason;
    EXPECT_FALSE(fs::exists(mnt() / "x.txt"));
}

TEST_F(SaveGuardOnLoopDevices, TheExaminedLoopDeviceItsMountAndTheFileBehindIt)
{
    const std::string before = ReadWholeFile(image_);
    const SaveGuard guard({loop_->Path()});
    expectVerdicts(guard, {
                              {image_, SaveRefusal::OverExamined},
                              {loop_->Path(), SaveRefusal::OverExamined},
                              {mnt() / "x.txt", SaveRefusal::OnExaminedDevice},
                              {dir_.Path() / "beside the image.txt", SaveRefusal::None},
                          });
    EXPECT_EQ(guard.Check(image_.string()).reason,
              image_.string() + " is the file " + image_.string() + " behind the examined device " + loop_->Path());
    EXPECT_TRUE(ReadWholeFile(image_) == before);
}

TEST_F(SaveGuardOnLoopDevices, BindMountsOfTheEvidenceAreRefused)
{
    KESTRINE_SKIP_UNLESS_EMPTY(BindMountsUnavailable());
    // The image bound over another file, and the mount's folder bound
    // elsewhere: the same file and the same file system under new names.
    TempDir binds;
    std::ofstream(binds.Path() / "innocent.img") << "x";
    const Mounted fileBind(Mounted::Kind::Bind, image_.string(), binds.Path() / "innocent.img");
    const Mounted folderBind(Mounted::Kind::Bind, mnt().string(), binds.Path() / "folder");
    const std::string before = ReadWholeFile(image_);
    expectVerdicts(SaveGuard({image_.string()}), {
                                                     {binds.Path() / "innocent.img", SaveRefusal::OverExamined},
                                                     {binds.Path() / "folder" / "x.txt", SaveRefusal::OnExaminedDevice},
                                                 });
    EXPECT_TRUE(ReadWholeFile(image_) == before);
}

// FUSE: the folder's st_dev is the FUSE connection, not a device; the
// server process that holds the evidence open tells.
TEST(SaveGuardOnFuse, AFuseFatMountOfTheExaminedImageOrDeviceIsRefused)
{
    KESTRINE_SKIP_UNLESS_EMPTY(FuseFatUnavailable());
    FatImage examined, unrelated;
    TempDir dir;
    {
        const Mounted mount(Mounted::Kind::FuseFat, examined.Path().string(), dir.Path() / "mnt");
        expectVerdicts(SaveGuard({examined.Path().string()}),
                       {{dir.Path() / "mnt" / "out" / "x.txt", SaveRefusal::OnExaminedDevice}});
        const SaveVerdict verdict = SaveGuard({examined.Path().string()}).CheckFolder((dir.Path() / "mnt").string());
        EXPECT_NE(verdict.reason.find("FUSE file system served by fusefat"), std::string::npos) << verdict.reason;
        // A FUSE mount of another image is a drive like any other.
        expectVerdicts(SaveGuard({unrelated.Path().string()}), {{dir.Path() / "mnt" / "x.txt", SaveRefusal::None}});
    }
    KESTRINE_SKIP_UNLESS_EMPTY(LoopDevicesUnavailable());
    // The examined device mounted through FUSE, and the image behind a
    // loop device mounted through FUSE.
    const LoopDevice loop(examined.Path());
    const Mounted mount(Mounted::Kind::FuseFat, loop.Path(), dir.Path() / "mnt");
    expectVerdicts(SaveGuard({loop.Path()}), {{dir.Path() / "mnt" / "x.txt", SaveRefusal::OnExaminedDevice}});
    expectVerdicts(SaveGuard({examined.Path().string()}),
                   {{dir.Path() / "mnt" / "x.txt", SaveRefusal::OnExaminedDevice}});
}

TEST(SaveGuardOnFuse, AnExfatFuseMountOverALoopDeviceOfTheExaminedImageIsRefused)
{
    KESTRINE_SKIP_UNLESS_EMPTY(ExfatFuseUnavailable());
    TempDir dir;
    MakeExfatImage(dir.Path() / "stick.img");
    const LoopDevice loop(dir.Path() / "stick.img");
    const Mounted mount(Mounted::Kind::ExfatFuse, loop.Path(), dir.Path() / "mnt");
    expectVerdicts(SaveGuard({(dir.Path() / "stick.img").string()}),
                   {{dir.Path() / "mnt" / "x.txt", SaveRefusal::OnExaminedDevice}});
}

namespace {

// A sysfs tree and a mount table written by the test, with an empty /proc.
class FakeSystem {
public:
    FakeSystem()
    {
        fs::create_directories(root() / "dev/block");
        fs::create_directories(root() / "class/block");
        fs::create_directories(root() / "proc");
        std::ofstream(root() / "mountinfo").close();
    }
    fs::path root() const { return dir_.Path(); }
    SystemRoots roots() const
    {
        SystemRoots r;
        r.sysClassBlock = root() / "class/block";
        r.sysDevBlock = root() / "dev/block";
        r.dev = root() / "nodev";
        r.mountInfo = root() / "mountinfo";
        r.proc = root() / "proc";
        return r;
    }
    // A block device under /sys/devices, at `parent` (a disk's folder, for
    // a partition), listed under its number and its name.
    fs::path device(const std::string& name, dev_t number, const fs::path& parent = {}, bool partition = false)
    {
        const fs::path dir = (parent.empty() ? root() / "devices" : parent) / name;
        fs::create_directories(dir);
        std::ofstream(dir / "dev") << numbers(number) << "\n";
        if (partition)
            std::ofstream(dir / "partition") << "1\n";
        fs::create_directory_symlink(dir, root() / "dev/block" / numbers(number));
        fs::create_directory_symlink(dir, root() / "class/block" / name);
        return dir;
    }
    void backingFile(const fs::path& deviceDir, const fs::path& file)
    {
        fs::create_directories(deviceDir / "loop");
        std::ofstream(deviceDir / "loop/backing_file") << file.string() << "\n";
    }
    void builtOn(const fs::path& deviceDir, const fs::path& underDir)
    {
        fs::create_directories(deviceDir / "slaves");
        fs::create_directory_symlink(underDir, deviceDir / "slaves" / underDir.filename());
    }
    void mountLine(dev_t device, const std::string& fsType, const std::string& source)
    {
        std::ofstream(root() / "mountinfo", std::ios::app)
            << "9001 1 " << numbers(device) << " / /media/stick rw,relatime - " << fsType << " " << source << " rw\n";
    }

private:
    TempDir dir_;
};

// A real block device node whose number is not `avoid`: the examined
// device must be a device node, though sysfs is the test's own.
std::optional<fs::path> someBlockDevice(dev_t avoid)
{
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev", ec)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev != avoid)
            return entry.path();
    }
    return std::nullopt;
}

} // namespace

TEST(SaveGuardFromText, MountSourcesThatAreTheEvidence)
{
    FatImage examined, unrelated;
    TempDir folder;
    const dev_t device = deviceOf(folder.Path());
    const struct {
        std::string fsType, source;
        SaveRefusal expected;
    } cases[] = {
        {"fuse", examined.Path().string(), SaveRefusal::OnExaminedDevice}, // fusefat -o fsname=IMAGE
        {"fuse.exfat", examined.Path().string(), SaveRefusal::OnExaminedDevice},
        {"fuse.fusefat", "fusefat", SaveRefusal::None}, // no server under this /proc holds it
        {"fuse", unrelated.Path().string(), SaveRefusal::None},
        {"ext4", "/dev/nonexistent", SaveRefusal::None},
    };
    for (const auto& c : cases) {
        FakeSystem fake;
        fake.mountLine(device, c.fsType, c.source);
        const SaveGuard guard({examined.Path().string()}, {}, fake.roots());
        const SaveVerdict verdict = guard.CheckFolder(folder.Path().string());
        EXPECT_STREQ(refusalName(verdict.refusal), refusalName(c.expected)) << c.fsType << " " << c.source;
        if (c.expected != SaveRefusal::None) {
            EXPECT_EQ(verdict.reason, folder.Path().string() + " is on /media/stick, mounted from " + c.source +
                                          ", which is the examined image " + examined.Path().string());
        }
    }
}

TEST(SaveGuardFromText, DevicesThatKeepTheirDataOnTheEvidence)
{
    TempDir folder;
    FatImage image;
    const dev_t folderDevice = deviceOf(folder.Path());
    const std::optional<fs::path> node = someBlockDevice(folderDevice);
    if (!node)
        GTEST_SKIP() << "this machine has no block device node to examine";
    struct stat st {};
    ASSERT_EQ(::stat(node->c_str(), &st), 0);
    const dev_t examined = st.st_rdev;
    const dev_t other = makedev(259, 77);

    // Each case lays out sysfs so that the folder's device relates to the
    // examined device (or not), and says what the guard must find.
    const struct {
        const char* name;
        std::function<void(FakeSystem&)> layOut;
        const char* found; // in the reason; null when the folder is allowed
    } cases[] = {
        {"the examined device is a partition of the folder's disk",
         [&](FakeSystem& f) { f.device("sdz1", examined, f.device("sdz", folderDevice), true); },
         "sdz, the disk of the examined device"},
        {"the folder's device is a partition of the examined disk",
         [&](FakeSystem& f) { f.device("sdz1", folderDevice, f.device("sdz", examined), true); },
         "sdz1, a partition of the examined device"},
        {"the folder's device is built on the examined device",
         [&](FakeSystem& f) { f.builtOn(f.device("dm-0", folderDevice), f.device("sdz1", examined)); },
         "dm-0, which is built on the examined device"},
        {"the folder's device is a loop device over a file on the examined device",
         [&](FakeSystem& f) {
             f.device("sdz1", examined);
             f.backingFile(f.device("loop9", folderDevice), "/proc/self/exe"); // not on it
             f.backingFile(f.device("loop8", other), "/proc/self/exe");
         },
         nullptr},
        {"another partition of the examined device's disk",
         [&](FakeSystem& f) {
             const fs::path disk = f.device("sdz", other);
             f.device("sdz1", examined, disk, true);
             f.device("sdz2", folderDevice, disk, true);
         },
         nullptr},
    };
    for (const auto& c : cases) {
        FakeSystem fake;
        c.layOut(fake);
        const SaveVerdict verdict = SaveGuard({node->string()}, {}, fake.roots()).CheckFolder(folder.Path().string());
        if (c.found == nullptr) {
            EXPECT_TRUE(verdict.Allowed()) << c.name << ": " << verdict.reason;
            continue;
        }
        EXPECT_EQ(verdict.refusal, SaveRefusal::OnExaminedDevice) << c.name;
        EXPECT_NE(verdict.reason.find(c.found), std::string::npos) << c.name << ": " << verdict.reason;
    }

    // A loop device over the examined image holds the folder's file
    // system: the image is mounted; and SOURCE a loop device: the file
    // behind it is the evidence.
    {
        FakeSystem fake;
        fake.backingFile(fake.device("loop9", folderDevice), image.Path());
        const SaveVerdict verdict =
            SaveGuard({image.Path().string()}, {}, fake.roots()).CheckFolder(folder.Path().string());
        EXPECT_EQ(verdict.reason, folder.Path().string() + " is on loop9, a loop device over " + image.Path().string() +
                                      ", which is the examined image " + image.Path().string());
    }
    {
        FakeSystem fake;
        fake.backingFile(fake.device("loop9", examined), image.Path());
        const std::vector<std::uint8_t> before = image.Bytes();
        expectVerdicts(SaveGuard({node->string()}, {}, fake.roots()), {{image.Path(), SaveRefusal::OverExamined}});
        EXPECT_TRUE(image.Bytes() == before);
    }
}
