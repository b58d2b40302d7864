// Imaging a source into a raw image with a ddrescue map: a real volume
// copied whole, a source whose chosen sectors fail (a backing that fails
// them, as a dying card's reads fail), an imaging stopped and gone on with,
// one begun by GNU ddrescue and finished by us, and the files it will not
// write. GNU ddrescuelog reads every map we write.
#include "platform/imaging/DiskImager.h"
#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// A source whose chosen sectors cannot be read: a read that reaches one
// gives the bytes before it (a short read), or fails with EIO when it
// starts on one. Counts the reads of each sector.
class FailingBacking final : public Backing {
public:
    FailingBacking(std::vector<std::uint8_t> bytes, unsigned sector, std::set<std::uint64_t> bad)
        : image_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))), inner_(image_), sector_(sector),
          bad_(std::move(bad))
    {
    }

    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (gone)
            return -ENODEV;
        const std::uint64_t end = std::min<std::uint64_t>(offset + out.size(), image_->size());
        for (std::uint64_t s = offset / sector_; s * sector_ < end; ++s) {
            if (bad_.contains(s)) {
                if (s * sector_ > offset)
                    return inner_.ReadAt(offset, out.first(static_cast<std::size_t>(s * sector_ - offset)));
                ++reads[s];
                return -EIO;
            }
            ++reads[s];
        }
        return inner_.ReadAt(offset, out);
    }

    const std::vector<std::uint8_t>& Bytes() const { return *image_; }
    std::map<std::uint64_t, unsigned> reads; // sector -> times read
    bool gone = false;                       // pulled out: every read fails with ENODEV

private:
    std::shared_ptr<const std::vector<std::uint8_t>> image_;
    MemoryBacking inner_;
    unsigned sector_;
    std::set<std::uint64_t> bad_;
};

std::vector<std::uint8_t> patternBytes(std::size_t size, unsigned seed)
{
    const std::string text = PatternContent(size, seed);
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> fileBytes(const fs::path& path)
{
    const std::string text = ReadWholeFile(path);
    return {text.begin(), text.end()};
}

// Keeps what it heard; stops once `stopAfter` bytes are rescued.
class Recorder final : public ImagingListener {
public:
    void Progress(const ImagingProgress& progress) override
    {
        last = progress;
        ++calls;
    }
    bool Cancelled() override { return stopAfter && last.rescued >= *stopAfter; }

    ImagingProgress last;
    unsigned calls = 0;
    std::optional<std::uint64_t> stopAfter;
};

// The number of areas ddrescuelog's summary gives for a block type
// ("   bad-sector:   1536 B,  in  2 area(s)  (...)").
std::size_t areasShown(const std::string& summary, const std::string& type)
{
    const std::size_t at = summary.find(type + ":");
    const std::size_t in = summary.find(" in ", at);
    if (at == std::string::npos || in == std::string::npos)
        return SIZE_MAX;
    return std::stoul(summary.substr(in + 4));
}

ImagingOptions optionsIn(const fs::path& folder)
{
    ImagingOptions options;
    options.image = (folder / "card.img").string();
    options.map = (folder / "card.map").string();
    options.progressSeconds = 0; // every read is told
    return options;
}

} // namespace

TEST(DiskImager, ARealVolumeIsImagedByteForByteAndDdrescuelogCallsItDone)
{
    FatImage volume(FatImageOptions{16, 16384, 512, 4});
    volume.Copy("/PHOTO.JPG", PatternContent(300000, 1)).MakeDir("/DOCS").Copy("/DOCS/A.TXT", "letters");
    TempDir out;
    const ImagingOptions options = optionsIn(out.Path());
    const SaveGuard guard({volume.Path().string()});
    Recorder recorder;

    const ImagingResult result = ImageSource(volume.Path().string(), options, guard, recorder);
    ASSERT_EQ(result.outcome, ImagingOutcome::Complete) << result.error;
    EXPECT_EQ(result.sectorSize, 512u);
    EXPECT_EQ(fileBytes(options.image), volume.Bytes());
    EXPECT_EQ(result.last.rescued, 16384u * 1024);
    EXPECT_EQ(recorder.last.rescued, result.last.rescued);
    EXPECT_EQ(recorder.last.phase, MapPhase::Finished);
    EXPECT_EQ(recorder.last.secondsLeft, 0.0);

    // mkfs.fat's empty space is a hole in the image, not written zeros.
    struct stat st {};
    ASSERT_EQ(::stat(options.image.c_str(), &st), 0);
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 16384u * 1024 / 2);

    RunTool({"ddrescuelog", "-D", options.map}); // exits 0 only for a finished rescue
    const std::string summary = RunTool({"ddrescuelog", "-t", options.map});
    EXPECT_EQ(areasShown(summary, "rescued"), 1u) << summary;
    EXPECT_EQ(areasShown(summary, "bad-sector"), 0u) << summary;
}

TEST(DiskImager, BadSectorsAreZerosInTheImageAndBadInTheMapExactlyWhereTheyAre)
{
    const struct {
        unsigned sector;
        std::uint64_t size;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> badRuns; // first and last sector
    } cases[] = {
        // Across 1 MiB blocks: a lone sector, a run over a block's edge, the last sector.
        {512, 4u << 20, {{3, 3}, {2046, 2049}, {5000, 5000}, {8191, 8191}}},
        // A dead stretch of several blocks, crossed by skipping ahead, then narrowed down.
        {512, 8u << 20, {{3000, 8999}}},
        // 4096-byte sectors, and a source whose end is no whole sector.
        {4096, (3u << 20) + 1000, {{255, 256}, {768, 768}}},
    };
    unsigned seed = 0;
    for (const auto& c : cases) {
        std::set<std::uint64_t> bad;
        for (const auto& [first, last] : c.badRuns)
            for (std::uint64_t s = first; s <= last; ++s)
                bad.insert(s);
        FailingBacking source(patternBytes(static_cast<std::size_t>(c.size), ++seed), c.sector, bad);
        TempDir out;
        const ImagingOptions options = optionsIn(out.Path());
        Recorder recorder;
        const ImagingResult result = ImageBacking(source, c.size, c.sector, options, SaveGuard(), recorder);
        ASSERT_EQ(result.outcome, ImagingOutcome::BadSectorsRemain) << result.error;

        std::vector<std::uint8_t> expected = source.Bytes();
        std::string badList;
        std::uint64_t badBytes = 0;
        for (const std::uint64_t s : bad) {
            const std::uint64_t end = std::min<std::uint64_t>((s + 1) * c.sector, c.size);
            std::fill(expected.begin() + static_cast<std::ptrdiff_t>(s * c.sector),
                      expected.begin() + static_cast<std::ptrdiff_t>(end), 0);
            badList += std::to_string(s) + "\n";
            badBytes += end - s * c.sector;
        }
        EXPECT_TRUE(fileBytes(options.image) == expected) << "sector " << c.sector;
        EXPECT_EQ(result.last.badBytes, badBytes);
        EXPECT_EQ(result.last.rescued + badBytes, c.size);
        EXPECT_EQ(result.last.pending, 0u);

        const std::string blockSize = "-b" + std::to_string(c.sector);
        EXPECT_EQ(RunTool({"ddrescuelog", blockSize, "-l-", options.map}), badList);
        const std::string rescuedList = RunTool({"ddrescuelog", blockSize, "-l+", options.map});
        EXPECT_EQ(std::count(rescuedList.begin(), rescuedList.end(), '\n') * c.sector, result.last.rescued);
        const std::string summary = RunTool({"ddrescuelog", "-t", options.map});
        EXPECT_EQ(areasShown(summary, "bad-sector"), result.last.badAreas) << summary;
        EXPECT_EQ(areasShown(summary, "non-tried") + areasShown(summary, "non-trimmed") +
                      areasShown(summary, "non-scraped"),
                  0u)
            << summary;
        EXPECT_THROW(RunTool({"ddrescuelog", "-D", options.map}), std::runtime_error); // not done: bad sectors

        // A good sector is read once, or twice where a large read failed
        // over it; a bad one at most twice as well: the card is spared.
        for (const auto& [sector, times] : source.reads)
            EXPECT_LE(times, 2u) << "sector " << sector << " of " << c.sector << " bytes";
    }
}

TEST(DiskImager, AStoppedImagingGoesOnFromItsMapAndReadsNothingTwice)
{
    const std::uint64_t size = 8u << 20;
    FailingBacking source(patternBytes(size, 7), 512, {100, 9000});
    TempDir out;
    const ImagingOptions options = optionsIn(out.Path());

    Recorder stopping;
    stopping.stopAfter = 3u << 20;
    const ImagingResult first = ImageBacking(source, size, 512, options, SaveGuard(), stopping);
    ASSERT_EQ(first.outcome, ImagingOutcome::Cancelled) << first.error;
    EXPECT_FALSE(first.resumed);
    // The map is saved on stopping; ddrescuelog reads it, and finds it not done.
    const std::string summary = RunTool({"ddrescuelog", "-t", options.map});
    EXPECT_GE(areasShown(summary, "non-tried"), 1u) << summary;
    EXPECT_THROW(RunTool({"ddrescuelog", "-D", options.map}), std::runtime_error);
    const Expected<RescueMap, std::string> stopped = LoadRescueMap(options.map);
    ASSERT_TRUE(stopped) << stopped.error();
    const std::uint64_t rescuedFirst = stopped->Bytes(BlockStatus::Finished);
    EXPECT_EQ(rescuedFirst, first.last.rescued);
    EXPECT_LT(rescuedFirst, size / 2);

    source.reads.clear();
    Recorder going;
    const ImagingResult second = ImageBacking(source, size, 512, options, SaveGuard(), going);
    ASSERT_EQ(second.outcome, ImagingOutcome::BadSectorsRemain) << second.error;
    EXPECT_TRUE(second.resumed);
    for (const MapBlock& b : stopped->Blocks()) {
        if (b.status != BlockStatus::Finished)
            continue;
        for (std::uint64_t s = b.pos / 512; s < b.End() / 512; ++s)
            EXPECT_FALSE(source.reads.contains(s)) << "sector " << s << " was read again";
    }

    std::vector<std::uint8_t> expected = source.Bytes();
    std::fill_n(expected.begin() + 100 * 512, 512, 0);
    std::fill_n(expected.begin() + 9000 * 512, 512, 0);
    EXPECT_TRUE(fileBytes(options.image) == expected);
    EXPECT_EQ(RunTool({"ddrescuelog", "-l-", options.map}), "100\n9000\n");
}

// A card pulled out part way: nothing is marked bad for it, and the
// imaging goes on from its map once it is back.
TEST(DiskImager, ASourceThatGoesAwayStopsTheImagingAndMarksNothingBad)
{
    const std::uint64_t size = 4u << 20;
    FailingBacking source(patternBytes(size, 9), 512, {});
    TempDir out;
    const ImagingOptions options = optionsIn(out.Path());
    struct Pulling final : ImagingListener {
        FailingBacking& card;
        explicit Pulling(FailingBacking& c) : card(c) {}
        void Progress(const ImagingProgress& p) override { card.gone = card.gone || p.rescued >= (2u << 20); }
    } pulling(source);
    const ImagingResult first = ImageBacking(source, size, 512, options, SaveGuard(), pulling);
    ASSERT_EQ(first.outcome, ImagingOutcome::CannotOpenSource);
    EXPECT_NE(first.error.find("stopped answering (No such device)"), std::string::npos) << first.error;
    const Expected<RescueMap, std::string> map = LoadRescueMap(options.map);
    ASSERT_TRUE(map) << map.error();
    EXPECT_EQ(map->Bytes(BlockStatus::Finished), 2u << 20);
    EXPECT_EQ(map->Bytes(BlockStatus::NonTried), 2u << 20);

    source.gone = false;
    Recorder recorder;
    EXPECT_EQ(ImageBacking(source, size, 512, options, SaveGuard(), recorder).outcome, ImagingOutcome::Complete);
    EXPECT_TRUE(fileBytes(options.image) == source.Bytes());
}

TEST(DiskImager, AnImagingBegunByDdrescueIsFinishedByUsAndTheOtherWayRound)
{
    FatImage volume(FatImageOptions{16, 16384, 512, 4});
    volume.Copy("/BIG.BIN", PatternContent(2000000, 3));
    TempDir out, back;
    const ImagingOptions options = optionsIn(out.Path());
    // ddrescue copies the first 3 MiB only: its map ends in a non-tried tail.
    RunTool({"ddrescue", "-q", "-s", "3Mi", volume.Path().string(), options.image, options.map});
    ASSERT_EQ(areasShown(RunTool({"ddrescuelog", "-t", options.map}), "non-tried"), 1u);

    Recorder recorder;
    const ImagingResult result =
        ImageSource(volume.Path().string(), options, SaveGuard({volume.Path().string()}), recorder);
    ASSERT_EQ(result.outcome, ImagingOutcome::Complete) << result.error;
    EXPECT_TRUE(result.resumed);
    EXPECT_EQ(fileBytes(options.image), volume.Bytes());
    RunTool({"ddrescuelog", "-D", options.map});

    // Ours stopped part way, ddrescue goes on from our map.
    const ImagingOptions ours = optionsIn(back.Path());
    Recorder stopping;
    stopping.stopAfter = 5u << 20;
    ASSERT_EQ(ImageSource(volume.Path().string(), ours, SaveGuard({volume.Path().string()}), stopping).outcome,
              ImagingOutcome::Cancelled);
    EXPECT_THROW(RunTool({"ddrescuelog", "-D", ours.map}), std::runtime_error);
    RunTool({"ddrescue", "-q", volume.Path().string(), ours.image, ours.map});
    EXPECT_EQ(fileBytes(ours.image), volume.Bytes());
    RunTool({"ddrescuelog", "-D", ours.map});
}

TEST(DiskImager, RefusesToWriteOverTheEvidenceOrAnImageItCannotGoOnWith)
{
    FatImage volume;
    volume.Copy("/A.TXT", "a");
    const std::string source = volume.Path().string();
    const std::vector<std::uint8_t> evidence = volume.Bytes();
    const SaveGuard guard({source});
    TempDir out;
    const fs::path image = out.Path() / "card.img", map = out.Path() / "card.map";
    const auto with = [&](const fs::path& i, const fs::path& m) {
        ImagingOptions options;
        options.image = i.string();
        options.map = m.string();
        return options;
    };
    std::ofstream(out.Path() / "old.img") << "an older image";
    std::ofstream(out.Path() / "other.map") << "0 + 1\n0 512 +\n";
    std::ofstream(out.Path() / "ahead.map") << "0 ? 1\n0 1024 +\n1024 1473536 ?\n";

    const struct {
        ImagingOptions options;
        ImagingOutcome outcome;
        const char* says;
    } cases[] = {
        {with(image, image), ImagingOutcome::Refused, "the image and its map cannot be one file"},
        {with(out.Path() / "." / "card.img", image), ImagingOutcome::Refused, "cannot be one file"},
        {with(source, map), ImagingOutcome::Refused, "examined"},
        {with(image, source), ImagingOutcome::Refused, "examined"},
        {with(out.Path() / "old.img", map), ImagingOutcome::ImageExists, "exists, and there is no map"},
        {with(image, out.Path() / "other.map"), ImagingOutcome::BadMap, "the map covers 512 bytes, the source has"},
        {with(image, out.Path() / "ahead.map"), ImagingOutcome::BadMap, "but there was no image"},
        {with(out.Path() / "no" / "card.img", map), ImagingOutcome::WriteFailed, "No such file or directory"},
        {with(image, out.Path() / "no" / "card.map"), ImagingOutcome::WriteFailed, "No such file or directory"},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        const ImagingResult result = ImageSource(source, c.options, guard, recorder);
        EXPECT_EQ(result.outcome, c.outcome) << c.options.image << " " << c.options.map << ": " << result.error;
        EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
        EXPECT_FALSE(fs::exists(image)) << "made for " << c.options.image << " " << c.options.map;
        EXPECT_FALSE(fs::exists(map)) << "made for " << c.options.image << " " << c.options.map;
        EXPECT_EQ(recorder.calls, 0u);
    }
    EXPECT_EQ(ReadWholeFile(out.Path() / "old.img"), "an older image");
    EXPECT_EQ(volume.Bytes(), evidence);

    Recorder recorder;
    EXPECT_EQ(ImageSource((out.Path() / "none.img").string(), with(image, map), guard, recorder).outcome,
              ImagingOutcome::CannotOpenSource);
    // Allowed to replace it, the older image is started afresh.
    ImagingOptions replacing = with(out.Path() / "old.img", map);
    replacing.replace = Replace::Allowed;
    EXPECT_EQ(ImageSource(source, replacing, guard, recorder).outcome, ImagingOutcome::Complete);
    EXPECT_EQ(fileBytes(out.Path() / "old.img"), volume.Bytes());
}
