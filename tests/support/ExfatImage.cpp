/*
 * Fills exFAT images by mounting them for the length of a callback, and offers two ways of writing
 * files that steer how the driver lays them out: in one go, or in alternating appends.
 */
#include "tests/support/ExfatImage.h"

#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrine::test {

std::string ExfatFillUnavailable() { return ExfatFuseUnavailable(); }

void FillExfat(const fs::path& image, unsigned sectorSize, const std::function<void(const fs::path& root)>& write)
{
    // Locals go in reverse order, so the device is detached before the folder is removed, also
    // when `write` throws.
    const TempDir dir;
    const LoopDevice loop(image, sectorSize);
    {
        const Mounted mount(Mounted::Kind::ExfatFuse, loop.Path(), dir.Path() / "mnt");
        write(mount.At());
        ::sync();
    } // unmounted, and exfat-fuse has let go of the device, before the loop device is detached
    ::sync();
}

void WriteFile(const fs::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
    // Closing flushes the buffer, so a failure that shows only then is caught by the check below.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void WriteAlternately(const fs::path& first, const std::string& firstContent, const fs::path& second,
                      const std::string& secondContent, std::size_t pieceBytes)
{
    if (pieceBytes == 0)
        throw std::invalid_argument("WriteAlternately needs pieces of at least one byte");
    const auto append = [pieceBytes](const fs::path& path, const std::string& content, std::size_t at) {
        // The shorter content runs out first; its file is then left alone while the other goes on
        // growing.
        if (at >= content.size())
            return;
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << content.substr(at, pieceBytes);
        out.close();
        if (!out)
            throw std::runtime_error("cannot append to " + path.string());
    };
    // Appending would add to what an existing file holds, so both start empty.
    WriteFile(first, "");
    WriteFile(second, "");
    for (std::size_t at = 0; at < std::max(firstContent.size(), secondContent.size()); at += pieceBytes) {
        append(first, firstContent, at);
        append(second, secondContent, at);
    }
}

} // namespace kestrine::test
