// The sector reader: the register block and packet of a read, and how
// failures are raised.
#include "volume/DiskAccess.h"
#include "tests/support/ImageBytes.h"

#include <gtest/gtest.h>

#include <array>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// The call list sits behind a shared pointer, so a test can still read it through its own copy
// after handing the opener to a DiskAccess.
struct Recorded {
    std::shared_ptr<std::vector<RecordedCall>> calls = std::make_shared<std::vector<RecordedCall>>();
    // With failFrom 0 no call is made to fail; 1 makes the very first call fail. The image holds
    // 2880 sectors, so 0 to 2879 can be read.
    DiskServiceOpener opener(int failFrom = 0)
    {
        ImageBytes image(FloppyParams(), 2880);
        return RecordingOpener(MemoryOpener(image.Share()), calls, failFrom);
    }
};

// Yields a null service, which the DiskAccess constructor must report as a failed open.
DiskServiceOpener noService()
{
    return [] { return std::unique_ptr<DiskService>(); };
}

} // namespace

TEST(DiskAccess, DriveLettersOfEitherCaseGiveTheSameNumber)
{
    const std::pair<char, std::int32_t> cases[] = {{'a', 1}, {'A', 1}, {'b', 2}, {'c', 3}, {'C', 3}, {'z', 26}};
    for (auto [letter, number] : cases)
        EXPECT_EQ(DiskAccess(letter, Recorded{}.opener()).DriveNumber(), number) << letter;
}

TEST(DiskAccess, ReadHandsTheServiceTheExtendedAbsoluteDiskRead)
{
    Recorded r;
    DiskAccess disk('C', r.opener());
    std::array<std::uint8_t, 512> buffer{};
    ASSERT_NO_THROW(disk.ReadSectors(0, 1, buffer.data()));

    ASSERT_EQ(r.calls->size(), 1u);
    const RecordedCall& call = r.calls->front();
    EXPECT_EQ(call.controlCode, 6u);
    EXPECT_EQ(call.registers.reg_EAX, 0x7305u);
    // EBX carries the address of the packet, not of the buffer; the buffer's address travels
    // inside the packet.
    EXPECT_EQ(call.registers.reg_EBX, reinterpret_cast<std::uintptr_t>(&disk.Packet()));
    EXPECT_EQ(call.registers.reg_ECX, 0xFFFFFFFFu);
    EXPECT_EQ(call.registers.reg_EDX, 3u);
    EXPECT_EQ(call.registers.reg_ESI, 0u);
    // Carry goes in set, so a service that never touches the flags counts as a failed read.
    EXPECT_EQ(call.registers.reg_Flags, 1u);
    EXPECT_EQ(call.packet.dwStartSector, 0u);
    EXPECT_EQ(call.packet.wSectors, 1u);
    EXPECT_EQ(call.packet.dwBuffer, reinterpret_cast<std::uintptr_t>(buffer.data()));
    // Little-endian: 0x00 + 0x02 * 256 = 512, which shows that the boot sector reached the buffer.
    EXPECT_EQ(buffer[11], 0x00); // BytsPerSec 512, low byte
    EXPECT_EQ(buffer[12], 0x02);
    EXPECT_EQ(disk.LastError(), 0);
}

TEST(DiskAccess, CarryLeftSetIsAFailedReadAndASuccessClearsLastError)
{
    // The recording service fails its first call the way a disk device
    // can: the call returns true, but the carry flag comes back set.
    Recorded broken;
    DiskAccess disk('C', broken.opener(1));
    std::array<std::uint8_t, 512> buffer{};
    EXPECT_THROW(disk.ReadSectors(0, 1, buffer.data()), EDiskAccess);
    EXPECT_EQ(disk.LastError(), -3);

    Recorded r;
    DiskAccess good('C', r.opener());
    EXPECT_THROW(good.ReadSectors(5000, 1, buffer.data()), EDiskAccess); // past the end of the image
    EXPECT_EQ(good.LastError(), -3);
    // The same object reads again after its failure: sector 1 exists, so LastError goes from -3
    // back to 0.
    EXPECT_NO_THROW(good.ReadSectors(1, 1, buffer.data()));
    EXPECT_EQ(good.LastError(), 0);
}

TEST(DiskAccess, AFailedReadIsRaisedWithItsCodeAndMessage)
{
    Recorded r;
    DiskAccess disk('C', r.opener());
    std::array<std::uint8_t, 512> buffer{};
    try {
        // The first sector past the end, as the last one is 2879.
        disk.ReadSectors(2880, 1, buffer.data());
        FAIL() << "a failed read must raise";
    } catch (const EDiskAccess& e) {
        EXPECT_EQ(e.Code, -3);
        EXPECT_STREQ(e.Message, "Error reading disk.");
    }
    EXPECT_EQ(disk.LastError(), -3);
}

TEST(DiskAccess, AFailedOpenIsRaisedAndLeavesNoObject)
{
    try {
        // The constructor itself throws, so there is no LastError to ask: the exception alone
        // carries the code.
        DiskAccess disk('C', noService());
        FAIL() << "a failed open must raise";
    } catch (const EDiskAccess& e) {
        EXPECT_EQ(e.Code, -2);
        EXPECT_STREQ(e.Message, "Can't open vwin32.");
    }
}
