// A drive whose chosen sectors cannot be read, as on a failing card: any
// read of the image that touches one of them fails with EIO, the rest of
// the image reads as it is. Served through the real sector service, so the
// volume code meets the failure exactly where a bad spot would put it.
#pragma once

#include "platform/dos/DiskService.h"
#include "platform/dos/DriveTable.h"
#include "platform/sources/Backing.h"

#include <cstdint>
#include <memory>
#include <set>

namespace kestrine::test {

class FailingSectorsBacking final : public Backing {
public:
    // `bad`: sector numbers of the image, in sectors of `sectorSize` bytes.
    FailingSectorsBacking(std::unique_ptr<Backing> inner, std::set<std::uint64_t> bad, std::uint32_t sectorSize)
        : inner_(std::move(inner)), bad_(std::move(bad)), sectorSize_(sectorSize)
    {
    }
    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
    // A copy stops where the first bad sector begins, as a read cut short
    // by a bad spot does; one that starts on a bad sector fails.
    std::int64_t CopyOut(std::uint64_t offset, std::uint64_t length, int to, std::uint64_t toOffset) override;

private:
    // The byte where the first bad sector within [offset, offset + length) begins, or offset + length.
    std::uint64_t firstBad(std::uint64_t offset, std::uint64_t length) const;

    std::unique_ptr<Backing> inner_;
    std::set<std::uint64_t> bad_;
    std::uint32_t sectorSize_;
};

// The real sector service over the drives of `table`, each of whose
// backings fails on the sectors `bad`.
DiskServiceOpener FailingSectorsOpener(const DriveTable& table, std::set<std::uint64_t> bad,
                                       std::uint32_t sectorSize = 512);

} // namespace kestrine::test
