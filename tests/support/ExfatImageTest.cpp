// The exFAT fixtures against the real tools: volumes filled through
// exfat-fuse read back through the raw reader as they were written, as
// fls and icat read them too, the driver's habits that ExfatImage.h
// describes still hold, and each damage is one that fsck.exfat sees.
#include "tests/support/ExfatImage.h"
#include "tests/support/ExfatBytes.h"
#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"
#include "tests/support/Sleuth.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace kestrine::test;

namespace {

// The bytes of `clusters` in the image, cut to `length`.
std::string clusterBytes(const fs::path& image, const ExfatBytes& raw, const std::vector<std::uint32_t>& clusters,
                         std::size_t length)
{
    // Takes the bytes from the file as a whole, so of the raw reader only its cluster numbers and
    // offsets are put to the test.
    const std::string all = ReadWholeFile(image);
    std::string bytes;
    for (std::uint32_t cluster : clusters)
        bytes += all.substr(raw.ClusterOffset(cluster), raw.ClusterBytes());
    // Drops the unused tail of the last cluster. Too few clusters give a shorter string, which
    // then fails the comparison with the content.
    return bytes.substr(0, length);
}

bool consecutive(const std::vector<std::uint32_t>& clusters)
{
    // An empty list or a single cluster counts as consecutive.
    for (std::size_t i = 1; i < clusters.size(); ++i)
        if (clusters[i] != clusters[i - 1] + 1)
            return false;
    return true;
}

// fsck.exfat -n: "" when it finds the volume clean, else what it says.
std::string fsckComplaint(const fs::path& image)
{
    // The exception's text becomes the result, so a test can expect a complaint as well as the
    // lack of one.
    try {
        RunTool({"fsck.exfat", "-n", image.string()});
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The cluster size is stated apart from the options, as the value the raw reader is expected to
// find in the boot sector.
struct Filled {
    ExfatImageOptions options;
    unsigned clusterBytes;
};

// GoogleTest finds this through the parameter's namespace and prints it in place of the raw bytes
// of the struct.
void PrintTo(const Filled& filled, std::ostream* os)
{
    *os << filled.options.sectorSize << "-byte sectors, " << filled.clusterBytes << "-byte clusters";
}

// SetUp runs before each test, so every test starts from its own freshly filled image and may
// damage it freely.
class ExfatFill : public ::testing::TestWithParam<Filled> {
protected:
    void SetUp() override
    {
        KESTRINE_SKIP_UNLESS_EMPTY(ExfatFillUnavailable());
        MakeExfatImage(image, GetParam().options);
        // With pieces of one cluster, each append needs a new cluster and the two files take turns
        // on the disk.
        piece = GetParam().clusterBytes;
        fragA = PatternContent(3 * piece, 3);
        // The 100 bytes over leave the last cluster partly filled: with 4096-byte clusters fragB
        // is 8292 bytes in 3 clusters, so the cut to the file's length is tested too.
        fragB = PatternContent(2 * piece + 100, 4);
        FillExfat(image, GetParam().options.sectorSize, [&](const fs::path& root) {
            fs::create_directories(root / "Dir" / "Sub");
            // The name is not ASCII, so it has to survive the reader's way from UTF-16 to UTF-8.
            WriteFile(root / "Dir" / "Sub" / "Größe.txt", inner);
            WriteFile(root / "contig.bin", contig);
            WriteAlternately(root / "fragA.bin", fragA, root / "fragB.bin", fragB, piece);
        });
    }

    TempDir dir;
    // Built from `dir`, which therefore has to be declared before it.
    fs::path image = dir.Path() / "volume.img";
    std::size_t piece = 0;
    std::string inner = PatternContent(700, 1), contig = PatternContent(20000, 2), fragA, fragB;
};

} // namespace

TEST_P(ExfatFill, TheRawReaderAndTskReadWhatTheDriverWrote)
{
    {
        const ExfatBytes raw(image);
        EXPECT_EQ(raw.SectorSize(), GetParam().options.sectorSize);
        EXPECT_EQ(raw.ClusterBytes(), GetParam().clusterBytes);

        const ExfatBytes::EntrySet contigSet = raw.Find("/contig.bin");
        EXPECT_FALSE(contigSet.deleted);
        EXPECT_EQ(contigSet.dataLength, contig.size());
        EXPECT_NE(contigSet.flags & 0x02, 0) << "written in one piece, it has no FAT chain";
        // Comparing inside EXPECT_TRUE keeps 20000 bytes of content out of the message when they
        // differ.
        EXPECT_TRUE(clusterBytes(image, raw, raw.Clusters("/contig.bin"), contig.size()) == contig);

        const ExfatBytes::EntrySet innerSet = raw.Find("/Dir/Sub/Größe.txt");
        EXPECT_TRUE(clusterBytes(image, raw, raw.Clusters("/Dir/Sub/Größe.txt"), inner.size()) == inner);

        for (const auto& [path, content] : {std::pair{"/fragA.bin", fragA}, std::pair{"/fragB.bin", fragB}}) {
            const std::vector<std::uint32_t> clusters = raw.Clusters(path);
            EXPECT_EQ(raw.Find(path).flags & 0x02, 0) << path;
            EXPECT_FALSE(consecutive(clusters)) << path << " is not fragmented";
            EXPECT_TRUE(clusterBytes(image, raw, clusters, content.size()) == content) << path;
        }
        // These checksums were written by the driver, so agreement here vouches for
        // ComputeChecksum before the damage tests lean on it.
        for (const std::string folder : {"/", "/Dir", "/Dir/Sub"})
            for (const ExfatBytes::EntrySet& set : raw.List(folder))
                EXPECT_EQ(raw.StoredChecksum(set), raw.ComputeChecksum(set)) << folder << " " << set.name;
    }
    const std::vector<FlsRow> rows = Fls(image);
    // Reads the same files by the inode that fls gives, without the raw reader having a part in
    // it.
    EXPECT_EQ(Icat(image, FlsFind(rows, "contig.bin", false).inode), contig);
    EXPECT_EQ(Icat(image, FlsFind(rows, "fragB.bin", false).inode), fragB);
    EXPECT_EQ(Icat(image, FlsFind(rows, "Dir/Sub/Größe.txt", false).inode), inner);
    EXPECT_EQ(FlsFind(rows, "Dir/Sub", false).type, "d/d");
}

// What ExfatImage.h tells of deleting through exfat-fuse.
TEST_P(ExfatFill, DeletingKeepsTheSetButClearsTheBitmapAndTheChain)
{
    // Noted while the files are live: the chain cannot be read from the FAT any more once
    // fragA.bin is deleted.
    std::uint32_t contigFirst = 0;
    std::vector<std::uint32_t> fragChain;
    {
        const ExfatBytes raw(image);
        contigFirst = raw.Find("/contig.bin").firstCluster;
        fragChain = raw.Clusters("/fragA.bin");
    }
    FillExfat(image, GetParam().options.sectorSize, [](const fs::path& root) {
        fs::remove(root / "contig.bin");
        fs::remove(root / "fragA.bin");
        fs::remove_all(root / "Dir");
    });

    const ExfatBytes raw(image);
    const ExfatBytes::EntrySet contigSet = raw.Find("/contig.bin");
    EXPECT_TRUE(contigSet.deleted);
    EXPECT_EQ(contigSet.firstCluster, contigFirst);
    EXPECT_EQ(contigSet.dataLength, contig.size());
    EXPECT_NE(contigSet.flags & 0x02, 0);
    EXPECT_FALSE(raw.Allocated(contigFirst));
    // The run follows from the first cluster and the length alone, so it can be found without the
    // FAT, and nothing was written since that could have taken its clusters.
    EXPECT_TRUE(clusterBytes(image, raw, raw.Clusters("/contig.bin"), contig.size()) == contig);

    const ExfatBytes::EntrySet fragSet = raw.Find("/fragA.bin");
    EXPECT_TRUE(fragSet.deleted);
    EXPECT_EQ(fragSet.firstCluster, fragChain.front());
    for (std::uint32_t cluster : fragChain)
        EXPECT_EQ(raw.Fat(cluster), 0u) << "cluster " << cluster << " keeps a stale link";

    EXPECT_TRUE(raw.Find("/Dir").deleted);
    // The path leads through two deleted folders, which works because List accepts deleted sets on
    // the way.
    EXPECT_TRUE(raw.Find("/Dir/Sub/Größe.txt").deleted) << "the deleted folder's entries are kept, deleted";
    for (const std::string folder : {"/", "/Dir", "/Dir/Sub"})
        for (const ExfatBytes::EntrySet& set : raw.List(folder))
            EXPECT_EQ(raw.StoredChecksum(set), raw.ComputeChecksum(set)) << folder << " " << set.name;
    EXPECT_EQ(fsckComplaint(image), "");
}

TEST_P(ExfatFill, EachDamageIsOneFsckSees)
{
    // Adds long.bin, a file of one byte, for the length damage at the end.
    FillExfat(image, GetParam().options.sectorSize, [](const fs::path& root) {
        WriteFile(root / "spare.txt", "spare");
        WriteFile(root / "long.bin", "x");
    });
    const std::string pristine = ReadWholeFile(image);
    // The volume must pass before any damage, or a later complaint would prove nothing.
    ASSERT_EQ(fsckComplaint(image), "");
    // Applies one damage, closes the raw reader, asks fsck.exfat and then puts the saved bytes
    // back, so that no damage is judged together with an earlier one.
    const auto damaged = [&](const std::function<void(ExfatBytes&)>& damage) {
        {
            ExfatBytes raw(image);
            damage(raw);
        }
        const std::string complaint = fsckComplaint(image);
        std::ofstream(image, std::ios::binary | std::ios::trunc) << pristine;
        return complaint;
    };
    EXPECT_NE(damaged([](ExfatBytes& raw) { raw.BreakSetChecksum("/contig.bin"); }), "");
    // The counter-check: rewriting a checksum that is already right draws no complaint, so it is
    // the damage that fsck.exfat reports and not the editing.
    EXPECT_EQ(damaged([](ExfatBytes& raw) { raw.RewriteChecksum("/contig.bin"); }), "");
    EXPECT_NE(damaged([](ExfatBytes& raw) { raw.BreakNameHash("/Dir/Sub/Größe.txt"); }), "");
    // fragA's clusters, laid as a chain under fragB's set, make a chain two
    // files claim.
    EXPECT_NE(damaged([](ExfatBytes& raw) { raw.LayChain("/fragB.bin", raw.Clusters("/fragA.bin")); }), "");
    // A length of 5 GiB is claimed for a file that holds a single byte, with no clusters marked to
    // match.
    EXPECT_NE(damaged([](ExfatBytes& raw) { raw.SetDataLength("/long.bin", 5ull << 30); }), "");
}

// A stale chain laid back by hand under a deleted fragmented file holds
// its bytes again, as a reader following the FAT finds them.
TEST_P(ExfatFill, AChainLaidBackUnderADeletedFileReadsItsBytes)
{
    std::vector<std::uint32_t> chain;
    {
        const ExfatBytes raw(image);
        chain = raw.Clusters("/fragA.bin");
    }
    FillExfat(image, GetParam().options.sectorSize, [](const fs::path& root) { fs::remove(root / "fragA.bin"); });
    ExfatBytes raw(image);
    // Find also returns deleted sets, so the chain goes under the deleted file's own entries. The
    // set stays deleted and the bitmap stays clear.
    raw.LayChain("/fragA.bin", chain);
    EXPECT_EQ(raw.Clusters("/fragA.bin"), chain);
    // Holds because nothing is written to the volume between the deletion and this read.
    EXPECT_TRUE(clusterBytes(image, raw, chain, fragA.size()) == fragA);
    EXPECT_EQ(raw.StoredChecksum(raw.Find("/fragA.bin")), raw.ComputeChecksum(raw.Find("/fragA.bin")));
}

// Two geometries, so that sector and cluster sizes are not taken for fixed. The number after each
// set of options has to repeat the cluster size given in them.
INSTANTIATE_TEST_SUITE_P(Volumes, ExfatFill,
                         ::testing::Values(Filled{{8192, 512, 4096, ""}, 4096},
                                           Filled{{16384, 4096, 16384, "BIG"}, 16384}));

// A 5 GiB file on a sparse 6 GiB image: its set, its run marked in the
// bitmap and bytes past 4 GiB make a volume fsck.exfat finds whole.
TEST(ExfatBytes, AFiveGibFileOnASparseImageIsWholeToFsck)
{
    KESTRINE_SKIP_UNLESS_EMPTY(ExfatFillUnavailable());
    const TempDir dir;
    const fs::path image = dir.Path() / "big.img";
    ExfatImageOptions options;
    // Counted in KiB: 6 << 20 of them are 6 GiB.
    options.sizeKiB = 6ull << 20;
    MakeExfatImage(image, options);
    FillExfat(image, 512, [](const fs::path& root) { WriteFile(root / "big.bin", "start"); });

    const std::uint64_t length = 5ull << 30;
    {
        ExfatBytes raw(image);
        const ExfatBytes::EntrySet set = raw.Find("/big.bin");
        // The steps below treat the file as one run from its first cluster, which is true only
        // while it has no FAT chain.
        ASSERT_NE(set.flags & 0x02, 0);
        // Divides without a remainder, 5 GiB being a multiple of the cluster size; with 4096-byte
        // clusters the count is 1310720.
        const auto count = static_cast<std::uint32_t>(length / raw.ClusterBytes());
        raw.SetDataLength("/big.bin", length);
        // SetDataLength changes only the set, so the bitmap has to be brought in line with the new
        // length.
        raw.SetAllocated(set.firstCluster, count, true);
        // Only the last cluster gets bytes. The clusters between stay holes in the image file,
        // which keeps it small.
        raw.WriteClusters({set.firstCluster + count - 1}, "end");
        EXPECT_EQ(raw.Find("/big.bin").dataLength, length);
        // Makes sure that the write went past what a 32-bit offset can reach.
        EXPECT_GT(raw.ClusterOffset(set.firstCluster + count - 1), 4ull << 30);
    }
    struct stat status {};
    ASSERT_EQ(::stat(image.c_str(), &status), 0);
    // st_blocks counts the 512-byte units really in use, while st_size would give the full 6 GiB.
    // The limit is 64 MiB.
    EXPECT_LT(status.st_blocks * 512, 64 << 20) << "the image is not sparse";
    EXPECT_EQ(fsckComplaint(image), "");
}
