// Block devices this user may not read, opened through udisks2: udisks2 is
// mocked on a private system bus, over a loop device of a real FAT image
// whose node only root may read.
#include "platform/sources/UdisksDevice.h"
#include "platform/drives/SystemDrives.h"
#include "platform/sources/Backing.h"
#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"
#include "tests/support/SystemBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

class ThroughUdisks : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRINE_SKIP_UNLESS_EMPTY(LoopDevicesUnavailable());
        KESTRINE_SKIP_UNLESS_EMPTY(PrivateSystemBusUnavailable());
        image_ = std::make_unique<FatImage>(ClusterPerSectorFloppy("STICK"));
        image_->Copy("/KEEP.TXT", "live");
        loop_ = std::make_unique<UnreadableLoopDevice>(image_->Path());
    }

    std::unique_ptr<FatImage> image_;
    std::unique_ptr<UnreadableLoopDevice> loop_;
};

// What udisks2 answers when it must not be used, and the reason kept.
struct Refusal {
    const char* what;
    bool bus;           // a system bus at all
    bool udisks;        // udisks2 on it
    int opens;          // 0 polkit refuses, 1 the device, 2 the image file, 3 another loop device of the same image
    bool readWrite;     // the descriptor opened for writing too
    std::string reason; // empty: the descriptor is taken
};

} // namespace

TEST_F(ThroughUdisks, TheDeviceReadOnlyIsTakenAndAnythingElseRefusedWithTheReason)
{
    const LoopDevice other(image_->Path());
    const std::vector<std::uint8_t> expected = image_->Bytes();
    const Refusal cases[] = {
        {"the device, read-only", true, true, 1, false, ""},
        {"no system bus", false, false, 0, false, "no system bus"},
        {"no udisks2 on the bus", true, false, 0, false, "org.freedesktop.UDisks2"},
        {"polkit refuses", true, true, 0, false, "Not authorized to perform operation"},
        {"open for writing", true, true, 1, true, "open for writing"},
        {"an image file", true, true, 2, false, "other than a block device"},
        {"another block device", true, true, 3, false, "another device than " + loop_->Path()},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateSystemBus bus;
        if (!c.bus)
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (image_->Folder() / "no-bus").string()).c_str(), 1);
        const std::string opens[] = {"", loop_->Path(), image_->Path().string(), other.Path()};
        if (c.udisks)
            bus.StartUdisks(loop_->Path(), {opens[c.opens], c.readWrite});

        const Expected<int, std::string> opened = OpenThroughUdisks(loop_->Path());
        if (c.reason.empty()) {
            ASSERT_TRUE(opened) << opened.error();
            const int fd = *opened;
            ASSERT_GE(fd, 0);
            std::vector<std::uint8_t> head(4096);
            EXPECT_EQ(::pread(fd, head.data(), head.size(), 0), 4096);
            EXPECT_TRUE(std::equal(head.begin(), head.end(), expected.begin()));
            EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
            ::close(fd);
        } else {
            ASSERT_FALSE(opened) << "descriptor " << *opened;
            EXPECT_NE(opened.error().find(c.reason), std::string::npos) << opened.error();
        }
    }
}

// A link to the node, as /dev/disk/by-label/ holds, names the same device.
TEST_F(ThroughUdisks, ALinkToTheNodeIsResolvedToTheDevice)
{
    PrivateSystemBus bus;
    bus.StartUdisks(loop_->Path(), {loop_->Path(), false});
    const fs::path link = image_->Folder() / "STICK";
    fs::create_symlink(loop_->Path(), link);
    const Expected<int, std::string> fd = OpenThroughUdisks(link.string());
    ASSERT_TRUE(fd) << fd.error();
    EXPECT_GE(*fd, 0);
    ::close(*fd);
}

// The drive chooser's table, built as an unprivileged user: the device it
// may not read is offered where udisks2 answers, and read through it.
TEST_F(ThroughUdisks, AnUnreadableDriveIsOfferedWhereUdisksAnswers)
{
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr)
        GTEST_SKIP() << "this machine has no user nobody and group nogroup";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nogroup->gr_gid;
    TempDir noDevices;

    for (const bool udisks : {true, false}) {
        SCOPED_TRACE(udisks ? "udisks2 on the bus" : "no udisks2 on the bus");
        PrivateSystemBus bus;
        if (udisks)
            bus.StartUdisks(loop_->Path(), {loop_->Path(), false});
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
                ::_exit(2);
            std::vector<std::string> warnings;
            const DriveTable table =
                BuildSystemDriveTable({loop_->Path()}, warnings, {noDevices.Path(), noDevices.Path()});
            if (table.Drives().size() != 1 || !warnings.empty())
                ::_exit(3);
            int error = 0;
            const bool opened = FileBacking::Open(loop_->Path(), error) != nullptr;
            ::_exit((table.Drives()[0].Accessible ? 1 : 0) | (opened ? 2 : 0) | (error == EACCES ? 4 : 0));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // Offered and opened; or neither, opening failing as it always did.
        EXPECT_EQ(WEXITSTATUS(status), udisks ? 1 | 2 : 4);
    }
}
