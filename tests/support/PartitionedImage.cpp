/*
 * Builds a disk image in a temporary folder by running the usual tools on one plain file: the
 * constructor writes the partition table, then formats the partitions in place. The methods that
 * follow find a partition by its index in the layout list and hand mtools or dd its position in
 * that file. The functions at the end supply fixed layouts.
 */
#include "tests/support/PartitionedImage.h"

#include <fstream>

namespace fs = std::filesystem;

namespace kestrine::test {

PartitionedImage::PartitionedImage(const std::string& scheme, std::vector<PartitionLayout> partitions,
                                   std::uint64_t totalSectors)
    : image_(dir_.Path() / "card.img"), partitions_(std::move(partitions))
{
    // resize_file needs an existing file; what it adds reads as zeros.
    std::ofstream(image_, std::ios::binary).flush();
    fs::resize_file(image_, totalSectors * 512);
    const fs::path script = dir_.Path() / "table.sfdisk";
    {
        // The block closes the script, so that sfdisk reads it whole.
        std::ofstream s(script);
        s << "label: " << scheme << '\n';
        for (const PartitionLayout& p : partitions_)
            s << "start=" << p.startSector << ", size=" << p.sectors << ", type=" << p.type << '\n';
    }
    // The shell supplies the redirection; paths passed as $0 and $1 stay whole even with spaces in
    // them.
    RunTool({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", image_.string(), script.string()});
    for (const PartitionLayout& p : partitions_) {
        // Both mkfs tools count 1 KiB blocks here: 32768 sectors give 16384.
        const std::string kib = std::to_string(p.sectors / 2);
        if (p.type == "5" || p.type == "f")
            continue; // an extended partition: sfdisk wrote its boot records
        // mkfs.fat takes the offset in sectors, mkfs.ext2 in bytes: 116736 becomes 59768832.
        if (p.fatBits != 0)
            RunTool({"mkfs.fat", "--invariant", "-F", std::to_string(p.fatBits), "-s", "1", "-n", p.label, "--offset",
                     std::to_string(p.startSector), image_.string(), kib});
        else
            RunTool(
                {"mkfs.ext2", "-q", "-F", "-E", "offset=" + std::to_string(p.startSector * 512), image_.string(), kib});
    }
}

std::string PartitionedImage::at(std::size_t index) const
{
    // mtools wants bytes after the @@: sector 2048 gives 1048576.
    return image_.string() + "@@" + std::to_string(Offset(index));
}

PartitionedImage& PartitionedImage::Copy(std::size_t index, const std::string& dosPath, const std::string& content)
{
    const fs::path local = dir_.Path() / ("content-" + std::to_string(++fileCounter_));
    std::ofstream(local, std::ios::binary) << content;
    RunTool({"mcopy", "-o", "-i", at(index), local.string(), "::" + dosPath});
    return *this;
}

PartitionedImage& PartitionedImage::MakeDir(std::size_t index, const std::string& dosPath)
{
    RunTool({"mmd", "-i", at(index), "::" + dosPath});
    return *this;
}

PartitionedImage& PartitionedImage::Delete(std::size_t index, const std::string& dosPath)
{
    RunTool({"mdel", "-i", at(index), "::" + dosPath});
    return *this;
}

fs::path PartitionedImage::Extract(std::size_t index) const
{
    const fs::path bare = dir_.Path() / ("partition-" + std::to_string(index) + ".img");
    RunTool({"dd", "if=" + image_.string(), "of=" + bare.string(), "bs=512",
             "skip=" + std::to_string(partitions_.at(index).startSector),
             "count=" + std::to_string(partitions_.at(index).sectors), "status=none"});
    return bare;
}

PartitionedImage MakeCard()
{
    return PartitionedImage(
        "dos", {{"6", 2048, 32768, 16, "ONE"}, {"c", 34816, 81920, 32, "TWO"}, {"83", 116736, 8192}}, 124928);
}

PartitionedImage MakeCardWithLogicals()
{
    // The extended partition ends at 18432 + 63488 = 81920, the image's end, and encloses both
    // logical ones.
    return PartitionedImage("dos",
                            {{"6", 2048, 16384, 16, "PRIMARY"},
                             {"5", 18432, 63488},
                             {"6", 20480, 20480, 16, "LOGICAL5"},
                             {"6", 43008, 20480, 16, "LOGICAL6"}},
                            81920);
}

PartitionedImage MakeGptDisk()
{
    // The 2048 sectors after the partition leave room for GPT's backup table.
    return PartitionedImage("gpt", {{"EBD0A0A2-B9E5-4433-87C0-68B9B72699C7", 2048, 16384, 16, "GPTFAT"}}, 20480);
}

} // namespace kestrine::test
