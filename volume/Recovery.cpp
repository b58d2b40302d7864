#include "volume/Recovery.h"

#include "platform/system/Memory.h"
#include "volume/Messages.h"
#include "volume/TextEncoding.h"

#include <new>

namespace kestrine {

std::string SizeRefusal(const FAT& volume, std::uint64_t size)
{
    const std::uint32_t clusterBytes = volume.BytesPerCluster();
    if (clusterBytes == 0 || ClustersNeeded(size, clusterBytes) <= volume.ClusterCount())
        return {};
    const std::uint64_t holds = std::uint64_t{volume.ClusterCount()} * clusterBytes;
    return std::string(kSizeLargerThanVolume) + " (" + std::to_string(size) + " bytes; its clusters hold " +
           std::to_string(holds) + ")";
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

Collection CollectClusters(FAT& volume, const ClusterRuns& runs, std::uint64_t size, ClusterSink& sink,
                           UnreadableBytes* keepGoing)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume);
    const std::uint32_t clusterBytes = volume.BytesPerCluster();
    std::uint64_t fileOffset = 0; // where the run's first cluster lies in the file
    for (const ClusterRun& run : runs) {
        // A sink that does not take runs has each cluster read in turn.
        const std::uint32_t took = sink.TakesRuns() ? sink.TakeRun(volume, run.First, run.Count) : 0;
        for (std::uint32_t i = took; i < run.Count; ++i) {
            std::uint8_t* room = sink.Room(clusterBytes);
            if (room == nullptr)
                return Collection::Stopped;
            if (keepGoing != nullptr)
                ReadClustersPastFailures(volume, run.First + i, 1, room, fileOffset + std::uint64_t{i} * clusterBytes,
                                         size, *keepGoing);
            else
                volume.ReadCluster(run.First + i, room);
        }
        fileOffset += std::uint64_t{run.Count} * clusterBytes;
    }
    return ClusterTotal(runs) < ClustersNeeded(size, clusterBytes) ? Collection::PartiallyDestroyed : Collection::Whole;
}

namespace {

// Holds the clusters in one buffer. The geometry comes from the boot
// sector, so a crafted volume of a few KiB can claim 4 GiB of clusters:
// what is held must follow what the device really gives. The buffer is
// first had for the first few MiB (all of it, for most files), and for the
// whole only once those were read. A shortage stops the collection.
class MemorySink final : public ClusterSink {
public:
    MemorySink(std::vector<std::uint8_t>& buffer, std::uint64_t whole) : buffer_(buffer), whole_(whole) {}

    bool start(std::uint32_t clusterBytes)
    {
        return reserve(buffer_,
                       std::min<std::uint64_t>(whole_, std::max(kFirstReservation, std::uint64_t{clusterBytes})));
    }

    std::uint8_t* Room(std::size_t bytes) override
    {
        const std::size_t at = buffer_.size();
        if (at + bytes > buffer_.capacity() && !reserve(buffer_, std::max<std::uint64_t>(whole_, at + bytes)))
            return nullptr;
        buffer_.resize(at + bytes);
        return buffer_.data() + at;
    }

private:
    std::vector<std::uint8_t>& buffer_;
    std::uint64_t whole_;
};

} // namespace

WalkedRuns DeletedFileRuns(FAT& volume, const EntryData& data)
{
    return volume.Format().DeletedFileRuns(volume, data).Walked;
}

std::optional<CollectedFile> CollectDeletedFile(FAT& volume, const EntryData& data)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume); // the walk and the collection
    return CollectDeletedFile(volume, data, DeletedFileRuns(volume, data).Runs);
}

std::optional<CollectedFile> CollectDeletedFile(FAT& volume, const EntryData& data, const ClusterRuns& runs)
{
    volume.RequireMounted();
    const std::uint32_t clusterBytes = volume.BytesPerCluster();
    const std::uint64_t held = std::min<std::uint64_t>(ClustersNeeded(data.Size, clusterBytes), ClusterTotal(runs));

    CollectedFile file;
    file.Size = data.Size;
    MemorySink sink(file.Data, held * clusterBytes);
    if (!sink.start(clusterBytes))
        return std::nullopt;
    switch (CollectClusters(volume, runs, data.Size, sink)) {
    case Collection::Whole: break;
    case Collection::PartiallyDestroyed: file.PartiallyDestroyed = true; break;
    case Collection::Stopped: return std::nullopt;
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

std::string OfferedFileName(const std::string& shortName, const std::u16string& longName)
{
    std::string name = longName.empty() ? shortName : Utf16ToUtf8(longName);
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
