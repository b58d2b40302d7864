// The sector service: what it reads, in which units, and what it refuses.
#include "platform/dos/SectorService.h"
#include "tests/support/ImageBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// A backing that misbehaves the way real devices may: it answers in small
// pieces, is interrupted now and then, and can be made to fail.
class ChoppyBacking final : public Backing {
public:
    ChoppyBacking(std::shared_ptr<const std::vector<std::uint8_t>> image, std::uint64_t virtualSize)
        : memory_(image), virtualSize_(virtualSize)
    {
    }
    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        offsets.push_back(offset);
        if (++calls % 3 == 0)
            return -EINTR;
        if (failWith != 0)
            return -failWith;
        if (offset < badEnd && offset + out.size() > badStart)
            return -EIO; // a bad spot on the medium
        if (offset >= virtualSize_)
            return 0;
        // Bytes past the memory image but inside the virtual size read as
        // a repeating image: enough to place a boot sector and far sectors.
        const std::size_t n = std::min<std::size_t>(out.size(), 100);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = (*memory_)[(offset + i) % memory_->size()];
        return static_cast<std::int64_t>(n);
    }
    int calls = 0;
    int failWith = 0;
    std::uint64_t badStart = 0, badEnd = 0;
    std::vector<std::uint64_t> offsets;

private:
    std::shared_ptr<const std::vector<std::uint8_t>> memory_;
    std::uint64_t virtualSize_;
};

// A backing over an image in memory that counts its reads, and whose bytes
// a test changes as another program writing to the drive would.
class CountingBacking final : public Backing {
public:
    explicit CountingBacking(std::shared_ptr<std::vector<std::uint8_t>> image) : image_(std::move(image)) {}
    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        ++reads;
        if (offset >= image_->size())
            return 0;
        const std::size_t n = std::min<std::size_t>(out.size(), image_->size() - offset);
        std::copy_n(image_->begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
        return static_cast<std::int64_t>(n);
    }
    int reads = 0;

private:
    std::shared_ptr<std::vector<std::uint8_t>> image_;
};

// The service over one drive C, whose backing is made by `make` and kept
// in `backing` for the test to look at.
template <class B>
struct Harness {
    B* backing = nullptr;
    std::unique_ptr<SectorService> service;

    explicit Harness(std::function<std::unique_ptr<B>()> make)
    {
        service = std::make_unique<SectorService>(DriveTable({{'C', "image", DriveType::Fixed, "", 0, true}}),
                                                  [this, make](const Drive&) {
                                                      std::unique_ptr<B> b = make();
                                                      backing = b.get();
                                                      return b;
                                                  });
    }

    // One read as DiskAccess makes it; returns whether the carry came back clear.
    bool read(std::uint32_t start, std::uint16_t count, std::vector<std::uint8_t>& buffer, std::uint32_t eax = 0x7305,
              std::uint32_t esi = 0, std::uint32_t drive = 3)
    {
        DISKIO packet{start, count, reinterpret_cast<std::uintptr_t>(buffer.data())};
        DIOC_REGISTERS regs;
        regs.reg_EAX = eax;
        regs.reg_EBX = reinterpret_cast<std::uintptr_t>(&packet);
        regs.reg_ECX = 0xFFFFFFFF;
        regs.reg_EDX = drive;
        regs.reg_ESI = esi;
        regs.reg_Flags = 1;
        return service->DeviceIoControl(6, regs) && (regs.reg_Flags & 1) == 0;
    }
};

// Over a choppy backing that holds `image`, repeated up to `virtualSize` bytes.
struct ChoppyHarness : Harness<ChoppyBacking> {
    ChoppyHarness(std::vector<std::uint8_t> image, std::uint64_t virtualSize)
        : Harness([shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(image)), virtualSize] {
              return std::make_unique<ChoppyBacking>(shared, virtualSize);
          })
    {
    }
};

// Over a counting backing that holds `image`, which the test may change.
struct CountingHarness : Harness<CountingBacking> {
    explicit CountingHarness(std::shared_ptr<std::vector<std::uint8_t>> image)
        : Harness([image] { return std::make_unique<CountingBacking>(image); })
    {
    }
};

std::vector<std::uint8_t> bootSectorDeclaring(std::uint16_t bytesPerSector)
{
    std::vector<std::uint8_t> sector(4096);
    for (std::size_t i = 0; i < sector.size(); ++i)
        sector[i] = static_cast<std::uint8_t>(i / 512 + 1); // each 512-byte block its own value
    sector[11] = static_cast<std::uint8_t>(bytesPerSector);
    sector[12] = static_cast<std::uint8_t>(bytesPerSector >> 8);
    return sector;
}

// One image of `sectors` 512-byte sectors, each filled with its own number
// (mod 251), so a read shows which sector it came from.
std::shared_ptr<std::vector<std::uint8_t>> numberedSectors(std::uint32_t sectors)
{
    auto image = std::make_shared<std::vector<std::uint8_t>>(std::size_t{sectors} * 512);
    for (std::uint32_t s = 0; s < sectors; ++s)
        std::fill_n(image->begin() + std::ptrdiff_t{s} * 512, 512, static_cast<std::uint8_t>(s % 251));
    (*image)[11] = 0x00; // the boot sector declares 512 bytes per sector
    (*image)[12] = 0x02;
    return image;
}

} // namespace

TEST(SectorService, SectorSizeIsTheBootSectorsWhenUsable)
{
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{512, 512},   {1024, 1024}, {2048, 2048},
                                                             {4096, 4096}, {0, 512},     {256, 512},
                                                             {768, 512},   {8192, 512},  {65535, 512}};
    for (auto [declared, used] : cases)
        EXPECT_EQ(SectorService::SectorSizeFor(declared), used) << declared;

    ChoppyHarness h(bootSectorDeclaring(1024), 4096);
    std::vector<std::uint8_t> buffer(2048, 0xEE);
    ASSERT_TRUE(h.read(1, 2, buffer)); // sectors 1 and 2 of 1024 bytes: bytes 1024..3071
    EXPECT_EQ(buffer[0], 3);           // the 512-byte block at 1024
    EXPECT_EQ(buffer[2047], 6);        // the block at 3584
}

TEST(SectorService, PartialAndInterruptedReadsAreRetriedUntilComplete)
{
    ChoppyHarness h(bootSectorDeclaring(512), 4096);
    std::vector<std::uint8_t> buffer(512 * 4);
    ASSERT_TRUE(h.read(2, 4, buffer));
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[2047], 6);
    EXPECT_GT(h.backing->calls, 20); // 100 bytes at a time, every third call interrupted
}

TEST(SectorService, OffsetsPastFourGibibytesAre64Bit)
{
    ChoppyHarness h(bootSectorDeclaring(4096), 64ull << 30);
    std::vector<std::uint8_t> buffer(4096);
    ASSERT_TRUE(h.read(0x00200000, 1, buffer)); // sector 2 Mi of 4096 bytes: byte 8 GiB
    EXPECT_NE(std::find(h.backing->offsets.begin(), h.backing->offsets.end(), 8ull << 30), h.backing->offsets.end());
    EXPECT_EQ(buffer[0], 1); // the image repeats every 4096 bytes: byte 8 GiB reads as byte 0's block
}

TEST(SectorService, RefusesWritesUnknownCallsAndMissingDrives)
{
    ChoppyHarness h(bootSectorDeclaring(512), 4096);
    std::vector<std::uint8_t> buffer(512);
    EXPECT_FALSE(h.read(0, 1, buffer, 0x7305, 1)); // ESI 1 would write
    EXPECT_EQ(h.service->LastFailure().kind, ServiceFailure::Kind::NotSupported);
    EXPECT_FALSE(h.read(0, 1, buffer, 0x7306));
    EXPECT_FALSE(h.read(0, 1, buffer, 0x7305, 0, 4)); // drive D is not in the table
    EXPECT_EQ(h.service->LastFailure().kind, ServiceFailure::Kind::NoSuchDrive);
    EXPECT_FALSE(h.read(8, 1, buffer)); // past the end
    EXPECT_EQ(h.service->LastFailure().kind, ServiceFailure::Kind::PastEnd);

    DIOC_REGISTERS regs;
    EXPECT_FALSE(h.service->DeviceIoControl(5, regs));
    EXPECT_TRUE(h.read(0, 1, buffer));
    EXPECT_EQ(h.service->LastFailure().kind, ServiceFailure::Kind::None);

    h.backing->failWith = EIO;
    EXPECT_FALSE(h.read(0, 1, buffer)); // read before, but every read outside an operation goes to the device
    EXPECT_EQ(h.service->LastFailure().kind, ServiceFailure::Kind::ReadError);
    EXPECT_EQ(h.service->LastFailure().text, "Input/output error");
}

TEST(SectorService, OutsideAnOperationEveryReadGoesToTheBacking)
{
    const auto image = numberedSectors(64);
    CountingHarness h(image);
    std::vector<std::uint8_t> buffer(512);
    ASSERT_TRUE(h.read(5, 1, buffer)); // opens the backing: the boot sector's field, then sector 5
    const int reads = h.backing->reads;
    EXPECT_EQ(buffer[0], 5);

    std::fill_n(image->begin() + 5 * 512, 512, std::uint8_t{0xAB}); // the drive changes
    ASSERT_TRUE(h.read(5, 1, buffer));
    EXPECT_EQ(buffer[0], 0xAB);
    ASSERT_TRUE(h.read(6, 1, buffer));
    EXPECT_EQ(h.backing->reads, reads + 2);
}

TEST(SectorService, WithinAnOperationReadsComeFromWindowsUntilTheOutermostEnds)
{
    const auto image = numberedSectors(2048); // 1 MiB
    CountingHarness h(image);
    std::vector<std::uint8_t> buffer(512);
    ASSERT_TRUE(h.read(0, 1, buffer)); // opens the backing
    const int opened = h.backing->reads;

    h.service->BeginReadAhead();
    for (std::uint32_t sector = 1; sector < 200; ++sector) {
        ASSERT_TRUE(h.read(sector, 1, buffer)) << sector;
        ASSERT_EQ(buffer[0], sector % 251) << sector;
    }
    // 100 KiB one sector at a time: a few windows, each twice the last.
    EXPECT_LE(h.backing->reads - opened, 5);

    // A change of the drive within the operation is not seen: its bytes
    // were read ahead. A nested operation shares them, and its end keeps them.
    std::fill_n(image->begin() + 100 * 512, 512, std::uint8_t{0xAB});
    h.service->BeginReadAhead();
    ASSERT_TRUE(h.read(100, 1, buffer));
    EXPECT_EQ(buffer[0], 100);
    h.service->EndReadAhead();
    ASSERT_TRUE(h.read(100, 1, buffer));
    EXPECT_EQ(buffer[0], 100);

    // The outermost end forgets every window: the next operation reads anew.
    h.service->EndReadAhead();
    const int before = h.backing->reads;
    h.service->BeginReadAhead();
    ASSERT_TRUE(h.read(100, 1, buffer));
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(h.backing->reads, before + 1);

    // The last sectors of the backing: the window is shorter there.
    ASSERT_TRUE(h.read(2047, 1, buffer));
    EXPECT_EQ(buffer[0], 2047 % 251);
    EXPECT_FALSE(h.read(2048, 1, buffer));
    EXPECT_EQ(h.service->LastFailure().kind, ServiceFailure::Kind::PastEnd);
    h.service->EndReadAhead();
    h.service->EndReadAhead(); // one end too many changes nothing
    ASSERT_TRUE(h.read(2047, 1, buffer));
}

TEST(SectorService, ALongOperationReadsInLargeWindows)
{
    const auto image = numberedSectors(16384); // 8 MiB
    CountingHarness h(image);
    std::vector<std::uint8_t> buffer(4096);
    h.service->BeginReadAhead();
    ASSERT_TRUE(h.read(0, 1, buffer)); // opens the backing
    const int opened = h.backing->reads;
    // Clusters of 8 sectors, every other one skipped, as a recovery around
    // live files reads them.
    for (std::uint32_t sector = 8; sector + 8 <= 16384; sector += 16)
        ASSERT_TRUE(h.read(sector, 8, buffer)) << sector;
    h.service->EndReadAhead();
    // 8 MiB in windows of 256 KiB once they have grown: 32, and a few small ones first.
    EXPECT_LE(h.backing->reads - opened, 32 + 6);
}

TEST(SectorService, ABadSpotNearARequestFailsOnlyReadsThatTouchIt)
{
    ChoppyHarness h(bootSectorDeclaring(512), 1 << 20);
    std::vector<std::uint8_t> buffer(512);
    h.service->BeginReadAhead();
    ASSERT_TRUE(h.read(0, 1, buffer)); // opens the backing; its window ends before sector 512
    h.backing->badStart = 600 * 512;
    h.backing->badEnd = 601 * 512;
    EXPECT_TRUE(h.read(599, 1, buffer)); // its window holds sector 600: read alone instead
    EXPECT_EQ(buffer[0], 599 % 8 + 1);
    EXPECT_FALSE(h.read(600, 1, buffer));
    EXPECT_EQ(h.service->LastFailure().kind, ServiceFailure::Kind::ReadError);
    EXPECT_TRUE(h.read(601, 1, buffer));
    h.service->EndReadAhead();
}
