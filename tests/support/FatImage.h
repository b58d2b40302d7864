// Real FAT images for tests, made by mkfs.fat and filled with mtools, the
// way a user's stick would be made and used by other systems.
#pragma once

#include "platform/dos/DiskService.h"
#include "platform/dos/DriveTable.h"
#include "volume/FAT.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kestrine::test {

// A folder of its own for one test, removed with it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs a program with arguments (no shell) and throws std::runtime_error
// with its output when it fails. Returns what it printed on stdout.
std::string RunTool(const std::vector<std::string>& argv);

struct FatImageOptions {
    int fatBits = 12;                    // -F
    std::uint32_t sizeKiB = 1440;        // image size in KiB
    std::uint32_t sectorSize = 512;      // -S
    std::uint32_t sectorsPerCluster = 0; // -s; 0 lets mkfs.fat choose
    std::string label = "TEST";          // -n
};

// A 1.44 MB FAT12 floppy with one 512-byte sector per cluster: files
// written one after another take clusters 2, 3, ... in order, so a test can
// name every file's first cluster.
inline FatImageOptions ClusterPerSectorFloppy(std::string label = "TEST")
{
    return {12, 1440, 512, 1, std::move(label)};
}

// The FAT variants that the scanner and the recovery are run over: FAT12,
// FAT16 with four sectors per cluster, FAT32, and FAT32 with 4096-byte
// sectors.
inline const FatImageOptions kFatVariants[] = {
    {12, 1440, 512, 1}, {16, 16384, 512, 4}, {32, 40000, 512, 1}, {32, 300000, 4096, 1}};

// Names an image's settings in test output ("FAT16, 512-byte sectors, 4 per cluster").
void PrintTo(const FatImageOptions& options, std::ostream* os);

class FatImage {
public:
    // Makes the image in a fresh temporary folder.
    explicit FatImage(const FatImageOptions& options = {});

    const std::filesystem::path& Path() const { return image_; }
    const std::filesystem::path& Folder() const { return dir_.Path(); }

    // mtools operations on the image; paths are DOS paths such as "/DIR/Name.txt".
    FatImage& Copy(const std::string& dosPath, const std::string& content);
    FatImage& CopyFile(const std::string& dosPath, const std::filesystem::path& local);
    FatImage& MakeDir(const std::string& dosPath);
    FatImage& Delete(const std::string& dosPath);
    FatImage& DeleteTree(const std::string& dosPath);
    // A quick format, as mkfs.fat makes it over the image with the same
    // options: new boot sector, FATs and root; every other cluster as it was.
    FatImage& QuickFormat();

    std::vector<std::uint8_t> Bytes() const;

    // A drive table binding `letter` to this image, and a mount through the
    // real sector service.
    DriveTable Table(char letter = 'C') const;
    DiskServiceOpener Opener(char letter = 'C') const;
    std::unique_ptr<FAT> Mount(char letter = 'C') const;

private:
    TempDir dir_;
    std::filesystem::path image_;
    FatImageOptions options_;
    int fileCounter_ = 0;
};

// A mount of the volume in the image file `image` (at byte 0) through the
// real sector service, as drive `letter`.
std::unique_ptr<FAT> MountImageFile(const std::filesystem::path& image, char letter = 'C');

// A whole file's bytes ("" when it cannot be read).
std::string ReadWholeFile(const std::filesystem::path& path);

// The demo volume, made by scripts/make-demo-image into `folder`.
std::filesystem::path MakeDemoImage(const std::filesystem::path& folder);

// Content of a given length that differs at every position and between
// files, so that a misplaced cluster shows.
std::string PatternContent(std::size_t length, unsigned seed);

} // namespace kestrine::test
