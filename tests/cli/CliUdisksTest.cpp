// kestrine-cli run as an unprivileged user over a block device it may not
// read: a loop device of a real FAT image whose node only root may read,
// with udisks2 mocked on a private system bus.
#include "cli/ExitCodes.h"
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"
#include "tests/support/SystemBus.h"

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

class CliUdisks : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRINE_SKIP_UNLESS_EMPTY(LoopDevicesUnavailable());
        KESTRINE_SKIP_UNLESS_EMPTY(PrivateSystemBusUnavailable());
        image_ = std::make_unique<FatImage>(ClusterPerSectorFloppy("STICK"));
        image_->Copy("/KEEP.TXT", "live").Copy("/Gone photo.jpg", PatternContent(3000, 7)).Delete("/Gone photo.jpg");
        loop_ = std::make_unique<UnreadableLoopDevice>(image_->Path());
    }

    ProcessResult cli(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {KESTRINE_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunAsNobody(argv);
    }

    std::unique_ptr<FatImage> image_;
    std::unique_ptr<UnreadableLoopDevice> loop_;
};

} // namespace

TEST_F(CliUdisks, ADeviceThisUserMayNotReadIsListedAndRecoveredThroughUdisks)
{
    PrivateSystemBus bus;
    bus.StartUdisks(loop_->Path(), {loop_->Path(), false});

    const CliRun direct = RunCliCapture({"ls", "--tsv", image_->Path().string()});
    ASSERT_EQ(direct.code, cli::kExitDone) << direct.err;
    const ProcessResult listed = cli({"ls", "--tsv", loop_->Path()});
    EXPECT_EQ(listed.code, cli::kExitDone) << listed.err;
    EXPECT_EQ(listed.out, direct.out);

    const ProcessResult recovered = cli({"recover", "--output", "-", loop_->Path(), "/Gone photo.jpg"});
    EXPECT_EQ(recovered.code, cli::kExitDamaged) << recovered.err; // a pattern under a JPEG's name
    EXPECT_EQ(recovered.out, PatternContent(3000, 7));
}

// Where udisks2 cannot rightly open the device, the device's own error is
// told, as it was before udisks2 was asked.
TEST_F(CliUdisks, WithoutAFittingAnswerFromUdisksTheDeviceIsRefusedAsUnreadable)
{
    struct Case {
        const char* what;
        bool udisks;
        std::string opens;
        bool readWrite;
    };
    const Case cases[] = {
        {"no udisks2 on the bus", false, "", false},
        {"the device opened for writing", true, loop_->Path(), true},
        {"not a block device", true, image_->Path().string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateSystemBus bus;
        if (c.udisks)
            bus.StartUdisks(loop_->Path(), {c.opens, c.readWrite});
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"ls", loop_->Path()},
              std::vector<std::string>{"recover", "--output", "-", loop_->Path(), "/Gone photo.jpg"}}) {
            const ProcessResult run = cli(args);
            EXPECT_EQ(run.code, cli::kExitCannotOpen) << args[0];
            EXPECT_EQ(run.err, "kestrine-cli: " + loop_->Path() + ": Permission denied\n") << args[0];
            EXPECT_EQ(run.out, "") << args[0];
        }
    }
}
