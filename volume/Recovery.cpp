#include "volume/Recovery.h"

#include "platform/Memory.h"
#include "volume/TextEncoding.h"

#include <new>

namespace kestrine {

std::uint32_t ClustersNeeded(std::uint32_t size, std::uint32_t bytesPerCluster)
{
    return size == 0 ? 1 : (size - 1) / bytesPerCluster + 1;
}

namespace {

// How much of a file's buffer is had before any of it is read.
constexpr std::uint64_t kFirstReservation = std::uint64_t{4} << 20;

// Makes room for `bytes` without throwing; false when it cannot be had.
// The room is filled front to back once, so a large buffer is better had
// in huge pages: a first touch per 2 MiB instead of per 4 KiB.
bool reserve(std::vector<std::uint8_t>& buffer, std::uint64_t bytes)
{
    try {
        buffer.reserve(bytes);
        AdviseHugePages(buffer.data(), buffer.capacity());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

} // namespace

std::optional<CollectedFile> CollectDeletedFile(FAT& volume, const EntryData& data)
{
    volume.RequireMounted();
    const std::uint32_t clusterBytes = volume.BytesPerCluster();
    const std::uint32_t lastCluster = volume.ClusterCount() + 1; // data clusters are 2 .. ClusterCount + 1
    const std::uint32_t needed = ClustersNeeded(data.Size, clusterBytes);
    // Clusters from the first one to the last data cluster are all that can
    // ever be collected; a first cluster outside the data area yields none.
    const std::uint64_t available =
        data.FirstCluster >= 2 && data.FirstCluster <= lastCluster ? std::uint64_t{lastCluster} - data.FirstCluster + 1 : 0;
    const std::uint64_t held = std::min<std::uint64_t>(needed, available);

    CollectedFile file;
    file.Size = data.Size;
    // The geometry comes from the boot sector, so a crafted volume of a few
    // KiB can claim 4 GiB of clusters. What is held must follow what the
    // device really gives: the buffer is first had for the first few MiB
    // (all of it, for most files), and for the whole only once those were
    // read. Each cluster's room is taken as the cluster is read. A shortage
    // is "Out of memory" either way, and nothing is written then.
    const std::uint64_t whole = held * clusterBytes;
    if (!reserve(file.Data, std::min<std::uint64_t>(whole, std::max(kFirstReservation, std::uint64_t{clusterBytes}))))
        return std::nullopt;

    std::uint32_t candidate = data.FirstCluster;
    for (std::uint32_t slot = 0; slot < needed; ++slot) {
        // Skip the clusters in use since the file was deleted.
        while (candidate >= 2 && candidate <= lastCluster && volume.GetFatEntry(candidate, 0) != 0)
            ++candidate;
        if (candidate < 2 || candidate > lastCluster) {
            file.PartiallyDestroyed = true;
            break;
        }
        const std::size_t at = file.Data.size();
        if (at + clusterBytes > file.Data.capacity() && !reserve(file.Data, whole))
            return std::nullopt;
        file.Data.resize(at + clusterBytes);
        volume.ReadCluster(candidate, file.Data.data() + at);
        ++candidate;
    }
    return file;
}

namespace {
// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string cutUtf8(const std::string& s, std::size_t limit)
{
    if (s.size() <= limit)
        return s;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}
} // namespace

std::string OfferedFileName(const std::string& caption, const std::u16string& longName)
{
    std::string name = longName.empty() ? Latin1ToUtf8(caption) : Utf16ToUtf8(longName);
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7F)
            c = '_';
    }
    constexpr std::size_t kMaxName = 255; // bytes, as Linux file systems count them
    if (name.size() > kMaxName) {
        const std::size_t dot = name.rfind('.');
        const bool keepExtension = dot != std::string::npos && dot > 0 && name.size() - dot <= 16;
        const std::string extension = keepExtension ? name.substr(dot) : std::string();
        name = cutUtf8(name.substr(0, keepExtension ? dot : name.size()), kMaxName - extension.size()) + extension;
    }
    if (name.empty() || name == "." || name == "..")
        name = "recovered";
    return name;
}

} // namespace kestrine
