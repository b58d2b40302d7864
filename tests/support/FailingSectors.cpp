/*
 * Wraps a drive's real backing so that reads over chosen sectors fail. ReadAt and CopyOut both ask
 * firstBad where the first bad byte lies, then refuse, shorten or pass on the request to the inner
 * backing. FailingSectorsOpener puts the wrapper in place through the callback it hands to
 * SectorService.
 */
#include "tests/support/FailingSectors.h"

#include "platform/dos/SectorService.h"

#include <cerrno>

namespace kestrine::test {

std::uint64_t FailingSectorsBacking::firstBad(std::uint64_t offset, std::uint64_t length) const
{
    // With 512-byte sectors and sector 3 bad, offset 1000 and length 2000 search from sector 1 and
    // give 1536. Offset 1600 already lies inside sector 3, so max gives 1600.
    const auto bad = bad_.lower_bound(offset / sectorSize_);
    if (bad == bad_.end() || *bad * sectorSize_ >= offset + length)
        return offset + length;
    return std::max(offset, *bad * sectorSize_);
}

std::int64_t FailingSectorsBacking::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (firstBad(offset, out.size()) != offset + out.size())
        return -EIO;
    return inner_->ReadAt(offset, out);
}

std::int64_t FailingSectorsBacking::CopyOut(std::uint64_t offset, std::uint64_t length, int to, std::uint64_t toOffset)
{
    const std::uint64_t good = firstBad(offset, length) - offset;
    if (good == 0)
        return -EIO;
    return inner_->CopyOut(offset, good, to, toOffset);
}

DiskServiceOpener FailingSectorsOpener(const DriveTable& table, std::set<std::uint64_t> bad, std::uint32_t sectorSize)
{
    // Captured by value, so the opener can outlive the arguments and be called again.
    return [table, bad, sectorSize] {
        return std::make_unique<SectorService>(
            table, [bad, sectorSize](const Drive& drive) -> Expected<std::unique_ptr<Backing>, std::string> {
                Expected<std::unique_ptr<Backing>, std::string> inner = SectorService::OpenFileBacking(drive);
                if (!inner)
                    return inner;
                return std::make_unique<FailingSectorsBacking>(*std::move(inner), bad, sectorSize);
            });
    };
}

} // namespace kestrine::test
