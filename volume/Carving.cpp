#include "volume/Carving.h"

#include "content/CheckContent.h"
#include "content/SourceReader.h"
#include "volume/ClusterRuns.h"
#include "volume/FragmentSearch.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

namespace kestrine {

namespace {

// The largest file FAT holds: its size field is 32-bit.
constexpr std::uint64_t kMostBytes = 0xFFFFFFFF;
// How far the search for an end record (a ZIP's, a PDF's) reads, and how
// many of the records found are tried.
constexpr std::uint64_t kEndScanBytes = std::uint64_t{256} << 20;
constexpr std::size_t kEndsTried = 16;
// Top-level boxes walked in an MP4 before its end is taken as not found.
constexpr unsigned kMostTopBoxes = 4096;

const char* extensionOf(const std::string& type)
{
    if (type == "JPEG")
        return "jpg";
    if (type == "PNG")
        return "png";
    if (type == "GIF")
        return "gif";
    if (type == "ZIP")
        return "zip";
    if (type == "PDF")
        return "pdf";
    if (type == "MP4")
        return "mp4";
    return "bin";
}

// The offsets at which `marker` begins within the first `most` bytes of
// `source`, first to last; at most `keep` of them, the last ones kept.
std::vector<std::uint64_t> markersIn(ContentSource& source, std::string_view marker, std::uint64_t most,
                                     std::size_t keep)
{
    std::vector<std::uint64_t> found;
    SourceReader reader(source);
    const std::uint64_t end = std::min(most, source.Size());
    // Each piece is searched behind the last bytes of the one before, so
    // that a marker split between two is found.
    std::vector<std::uint8_t> window;
    const std::boyer_moore_horspool_searcher searcher(marker.begin(), marker.end());
    while (reader.Offset() < end) {
        const std::size_t carried = window.size();
        const std::uint64_t windowAt = reader.Offset() - carried;
        const std::span<const std::uint8_t> piece =
            reader.TakeUpTo(static_cast<std::size_t>(std::min<std::uint64_t>(end - reader.Offset(), 1 << 20)));
        if (piece.empty())
            break;
        window.insert(window.end(), piece.begin(), piece.end());
        const char* text = reinterpret_cast<const char*>(window.data());
        for (const char* at = std::search(text, text + window.size(), searcher); at != text + window.size();
             at = std::search(at + 1, text + window.size(), searcher)) {
            found.push_back(windowAt + static_cast<std::uint64_t>(at - text));
            if (found.size() > keep)
                found.erase(found.begin());
        }
        const std::size_t tail = std::min(window.size(), marker.size() - 1);
        window.erase(window.begin(), window.end() - static_cast<std::ptrdiff_t>(tail));
    }
    return found;
}

// Whether the first `size` bytes of `source` are a file its check verifies.
bool verifiedAs(ContentSource& source, std::uint64_t size)
{
    SliceSource slice(source, 0, size);
    return CheckContent(slice).IsVerified();
}

// Where a ZIP ends: an end of central directory record and its comment,
// the first whose archive verifies.
std::optional<std::uint64_t> zipEnd(ContentSource& source)
{
    const std::uint64_t size = source.Size();
    for (const std::uint64_t at : markersIn(source, "PK\x05\x06", kEndScanBytes, kEndsTried)) {
        std::array<std::uint8_t, 22> record{};
        if (at + record.size() > size || source.Read(at, record) != record.size())
            continue;
        const std::uint64_t end = at + record.size() + (record[20] | (record[21] << 8));
        if (end <= size && verifiedAs(source, end))
            return end;
    }
    return std::nullopt;
}

// Where a PDF ends: an %%EOF and its end of line, the last whose file
// verifies (a PDF saved with changes appended has one %%EOF per save, and
// each ends a file that verifies).
std::optional<std::uint64_t> pdfEnd(ContentSource& source)
{
    const std::uint64_t size = source.Size();
    std::vector<std::uint64_t> ends = markersIn(source, "%%EOF", kEndScanBytes, kEndsTried);
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
        std::uint64_t end = *it + 5;
        std::array<std::uint8_t, 2> eol{};
        const std::size_t got = end < size ? source.Read(end, eol) : 0;
        if (got >= 1 && eol[0] == '\r')
            end += got >= 2 && eol[1] == '\n' ? 2 : 1;
        else if (got >= 1 && eol[0] == '\n')
            end += 1;
        if (verifiedAs(source, end))
            return end;
    }
    return std::nullopt;
}

// Where an MP4 ends: after the last of its top-level boxes, each a size
// and a type of four printable characters, that tile it from the start;
// the longest such tiling whose file verifies, shorter ones after it
// (other bytes after the file may look like a box header).
std::optional<std::uint64_t> mp4End(ContentSource& source)
{
    const std::uint64_t size = source.Size();
    std::vector<std::uint64_t> ends;
    std::uint64_t at = 0;
    for (unsigned boxes = 0; boxes < kMostTopBoxes && size - at >= 8; ++boxes) {
        std::array<std::uint8_t, 16> header{};
        const std::size_t got = source.Read(at, header);
        if (got < 8)
            break;
        std::uint64_t length = (std::uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        if (length == 1 && got == header.size()) {
            length = 0;
            for (std::size_t i = 8; i < 16; ++i)
                length = (length << 8) | header[i];
        }
        const bool printable =
            std::all_of(header.begin() + 4, header.begin() + 8, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
        if (!printable || length < 8 || length > size - at)
            break;
        at += length;
        ends.push_back(at);
    }
    std::size_t tried = 0;
    for (auto it = ends.rbegin(); it != ends.rend() && tried < kEndsTried; ++it, ++tried)
        if (verifiedAs(source, *it))
            return *it;
    return std::nullopt;
}

// The most a fragmented file carved is taken to be: so many times the
// bytes before its first break (its first fragment holds most of a file,
// in practice), within these bounds. Its structure's end, found by the
// search, cuts it.
constexpr std::uint64_t kFragmentedPerFirst = 32;
constexpr std::uint64_t kFragmentedLeast = std::uint64_t{256} << 10;
constexpr std::uint64_t kFragmentedMost = std::uint64_t{256} << 20;
// The search's work for one fragmented file: a quarter of a deleted
// file's, since a carver tries every signature.
constexpr std::uint64_t kFragmentedSteps = kSearchSteps / 4;
constexpr std::uint64_t kFragmentedBytesChecked = std::uint64_t{64} << 20;
// The outer limit on one file's search, past its bounds by work.
constexpr auto kFragmentedDeadline = std::chrono::seconds(30);

// What carving one start gave: a file, or a picture that broke part-way
// (at `Broken`), for the fragment search once every whole file is known.
struct Carving {
    std::optional<CarvedFile> File;
    std::optional<Verdict> Broken;
};

// The file of `type` that begins the bytes of `runs`, if its check
// verifies it whole.
Carving carve(FAT& volume, const ClusterRuns& runs, const std::string& type)
{
    const std::uint64_t bytes = std::min(kMostBytes, ClusterTotal(runs) * volume.BytesPerCluster());
    ClusterRunsSource source(volume, runs, bytes);
    std::optional<std::uint64_t> end = type == "ZIP"   ? zipEnd(source)
                                       : type == "PDF" ? pdfEnd(source)
                                       : type == "MP4" ? mp4End(source)
                                                       : std::nullopt;
    if (!end && type != "PDF" && type != "MP4") {
        // The check reads to the structure's end: a picture's, and a ZIP's
        // whose end record lies out of reach (the archive goes on elsewhere).
        Verdict verdict = CheckContent(source);
        if (verdict.IsVerified())
            end = bytes;
        else if (verdict.EndedWhole)
            end = verdict.DamagedAt;
        else if (verdict.Kind == VerdictKind::Damaged && verdict.DamagedAt > 0 && verdict.Type == type)
            return {std::nullopt, std::move(verdict)};
    }
    if (!end)
        return {};
    return {CarvedFile{runs.front().First, *end, type, Verified(type),
                       FirstClusters(runs, ClustersNeeded(*end, volume.BytesPerCluster()))},
            std::nullopt};
}

// A picture whose first fragment broke at `damaged`: its fragments as the
// search finds them among the clusters no other file takes (`taken`), its
// structure's end cutting it.
std::optional<CarvedFile> carveFragmented(FAT& volume, std::uint32_t first, const std::string& type,
                                          const Verdict& damaged, const OpenEnd& taken)
{
    const std::uint32_t clusterBytes = volume.BytesPerCluster();
    const std::uint64_t most =
        std::clamp((damaged.DamagedAt + clusterBytes) * kFragmentedPerFirst, kFragmentedLeast, kFragmentedMost);
    EntryData data{};
    data.FirstCluster = first;
    data.Size = std::min(most, kMostBytes);
    // The free clusters from the first on, stepping over the other files:
    // a picture written around files that are whole comes back at once.
    const WalkedRuns walked = FreeClusterRunsAround(volume, data, taken.Taken);
    Verdict verdict;
    {
        ClusterRunsSource source(volume, walked.Runs, data.Size);
        verdict = CheckContent(source);
    }
    if (verdict.IsVerified() || verdict.EndedWhole) {
        const std::uint64_t size = verdict.IsVerified() ? data.Size : verdict.DamagedAt;
        return CarvedFile{first, size, type, Verified(type),
                          FirstClusters(walked.Runs, ClustersNeeded(size, clusterBytes))};
    }
    if (verdict.Kind != VerdictKind::Damaged || verdict.Type != type)
        return std::nullopt;
    SearchBounds bounds;
    bounds.Deadline = std::chrono::steady_clock::now() + kFragmentedDeadline;
    bounds.Work = kFragmentedSteps;
    bounds.BytesChecked = kFragmentedBytesChecked;
    const FragmentSearchResult found = SearchFragments(volume, data, walked.Runs, verdict, nullptr, bounds, &taken);
    if (found.Ended != FragmentSearchResult::Outcome::Found)
        return std::nullopt;
    return CarvedFile{first, found.Size, type, found.Checked, found.Runs};
}

// The clusters the files carved hold, and the clusters where another file
// begins.
class TakenClusters {
public:
    explicit TakenClusters(std::vector<std::uint32_t> starts) : starts_(std::move(starts)) {}

    // The clusters of a file carved: as far as its size needs of its
    // fragments, or of its run of free clusters from its first on.
    void AddFile(const CarvedFile& file, const ClusterRuns& walked, std::uint32_t clusterBytes)
    {
        for (const ClusterRun& run :
             FirstClusters(file.Runs.empty() ? walked : file.Runs, ClustersNeeded(file.Size, clusterBytes)))
            files_.insert(std::upper_bound(files_.begin(), files_.end(), run, byFirst), run);
    }

    // Whether a file carved holds `cluster`.
    bool Holds(std::uint32_t cluster) const
    {
        const auto after = std::upper_bound(files_.begin(), files_.end(), ClusterRun{cluster, 1}, byFirst);
        return std::any_of(files_.begin(), after,
                           [cluster](const ClusterRun& run) { return cluster - run.First < run.Count; });
    }

    // Every one but `first`, the start of the file searched for: sorted
    // runs, overlaps merged.
    OpenEnd Without(std::uint32_t first) const
    {
        ClusterRuns all = files_;
        for (const std::uint32_t start : starts_)
            if (start != first)
                all.push_back({start, 1});
        std::sort(all.begin(), all.end(), byFirst);
        OpenEnd open;
        for (const ClusterRun& run : all) {
            const std::uint64_t end = std::uint64_t{run.First} + run.Count;
            ClusterRun* last = open.Taken.empty() ? nullptr : &open.Taken.back();
            if (last != nullptr && run.First <= std::uint64_t{last->First} + last->Count)
                last->Count =
                    static_cast<std::uint32_t>(std::max(std::uint64_t{last->First} + last->Count, end) - last->First);
            else
                open.Taken.push_back(run);
        }
        return open;
    }

private:
    static bool byFirst(const ClusterRun& a, const ClusterRun& b) { return a.First < b.First; }

    std::vector<std::uint32_t> starts_; // sorted
    ClusterRuns files_;                 // sorted by first cluster
};

// Whether a found entry names `file`: it begins where the file does, and
// has its size.
bool named(const std::vector<FoundEntry>& found, const CarvedFile& file)
{
    const auto at = std::lower_bound(found.begin(), found.end(), FoundEntry{file.Cluster, file.Size, {}});
    return at != found.end() && at->FirstCluster == file.Cluster && at->Size == file.Size;
}

// Whether the found entry's name says a type the carver knows, while its
// free first cluster does not begin as one (`starts` are the free clusters
// that begin a signature, lowest first). A cluster in use says nothing: it
// is no carved file's.
bool writtenOver(const std::vector<SignatureStart>& starts, const FoundEntry& entry)
{
    static const std::array<std::string_view, 6> kCarved{"JPEG", "PNG", "GIF", "ZIP", "PDF", "MP4"};
    if (std::find(kCarved.begin(), kCarved.end(), entry.NamedType) == kCarved.end())
        return false;
    const auto at = std::lower_bound(starts.begin(), starts.end(), entry.FirstCluster,
                                     [](const SignatureStart& start, std::uint32_t c) { return start.Cluster < c; });
    return at == starts.end() || at->Cluster != entry.FirstCluster || at->Type != entry.NamedType;
}

} // namespace

std::string CarvableType(std::span<const std::uint8_t> head)
{
    std::string type = RecogniseType(head);
    // A ZIP is carved from its first member's local header, not from the
    // end record an empty archive begins with.
    const bool localHeader = head.size() >= 4 && head[2] == 0x03 && head[3] == 0x04;
    if (type == "MP3" || (type == "ZIP" && !localHeader))
        return {};
    return type;
}

std::string CarvedName(const CarvedFile& file)
{
    std::array<char, 16> digits{};
    std::snprintf(digits.data(), digits.size(), "%09u", static_cast<unsigned>(file.Cluster));
    return "f" + std::string(digits.data()) + "." + extensionOf(file.Type);
}

std::vector<CarvedFile> CarveFiles(FAT& volume, const std::vector<SignatureStart>& starts,
                                   const std::vector<FoundEntry>& found)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume);
    // Where another file begins: a signature, or a found entry's data.
    std::vector<std::uint32_t> stops;
    for (const FoundEntry& entry : found)
        if (!writtenOver(starts, entry))
            stops.push_back(entry.FirstCluster);
    for (const SignatureStart& start : starts)
        stops.push_back(start.Cluster);
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());

    const std::uint32_t clusterBytes = volume.BytesPerCluster();
    const std::uint64_t mostClusters = kMostBytes / clusterBytes + 1;
    TakenClusters taken(stops);
    // First every file in one piece, then the pictures that broke, each
    // searched for among the clusters no other file takes.
    std::vector<CarvedFile> carved;
    std::vector<std::pair<SignatureStart, Verdict>> broken;
    for (const SignatureStart& start : starts) {
        if (taken.Holds(start.Cluster))
            continue;
        const auto next = std::upper_bound(stops.begin(), stops.end(), start.Cluster);
        const std::uint64_t stop = next == stops.end() ? std::uint64_t{volume.ClusterCount()} + 2 : *next;
        ClusterRuns runs;
        std::uint64_t count = 0;
        WalkFreeClusters(volume, start.Cluster, [&](std::uint32_t cluster) {
            if (cluster >= stop || count == mostClusters)
                return false;
            AppendCluster(runs, cluster);
            ++count;
            return true;
        });
        if (runs.empty())
            continue;
        Carving carving = carve(volume, runs, start.Type);
        if (carving.File && named(found, *carving.File))
            continue;
        if (carving.File) {
            taken.AddFile(*carving.File, runs, clusterBytes);
            carved.push_back(std::move(*carving.File));
        } else if (carving.Broken) {
            broken.emplace_back(start, std::move(*carving.Broken));
        }
    }
    for (const auto& [start, damaged] : broken) {
        std::optional<CarvedFile> file =
            carveFragmented(volume, start.Cluster, start.Type, damaged, taken.Without(start.Cluster));
        if (!file || named(found, *file))
            continue;
        taken.AddFile(*file, {}, clusterBytes);
        carved.push_back(std::move(*file));
    }
    std::sort(carved.begin(), carved.end(),
              [](const CarvedFile& a, const CarvedFile& b) { return a.Cluster < b.Cluster; });
    return carved;
}

} // namespace kestrine
