// The rules that turn entries into rows: what is listed, the texts, the
// condition of a deleted entry, and the order.
#include "volume/EntryRow.h"
#include "tests/support/FatImage.h"
#include "tests/support/ImageBytes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kestrine;
using namespace kestrine::test;

namespace {
DirEntryInfo entry(const char* shortName, std::uint32_t flags, std::uint32_t cluster = 0, std::uint32_t size = 0)
{
    DirEntryInfo info{};
    std::strcpy(reinterpret_cast<char*>(info.ShortName), shortName);
    info.Flags = flags;
    info.FirstCluster = cluster;
    info.Size = size;
    std::strcpy(info.Modified, "01.02.2003 04:05");
    return info;
}
} // namespace

TEST(EntryRows, SizeTexts)
{
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0KB"}, {1, "1KB"}, {1024, "1KB"}, {1025, "2KB"}, {4294967295u, "4194304KB"}};
    for (auto [size, text] : cases) {
        EXPECT_EQ(SizeText(size, kFile), text) << size;
        EXPECT_EQ(SizeText(size, kDeletedFile), text) << size;
    }
    EXPECT_EQ(SizeText(4096, kDirectory), "");
    EXPECT_EQ(SizeText(4096, kDeletedDirectory), "");
}

TEST(EntryRows, WhatIsListed)
{
    EXPECT_FALSE(IsListed(entry(".", kEntryDirectory), EntryFilter::All));
    EXPECT_TRUE(IsListed(entry("..", kEntryDirectory), EntryFilter::DeletedOnly));
    EXPECT_TRUE(IsListed(entry("FILE.TXT", 0), EntryFilter::All));
    EXPECT_FALSE(IsListed(entry("FILE.TXT", 0), EntryFilter::DeletedOnly));
    for (std::uint32_t flags : {kEntryDirectory, kEntryDeleted, kEntryDeleted | kEntryDirectory})
        EXPECT_TRUE(IsListed(entry("X", flags), EntryFilter::DeletedOnly)) << flags;
}

TEST(EntryRows, OrderIsDirectoriesFirstThenCaptionBytes)
{
    std::vector<EntryRow> rows;
    const std::pair<const char*, EntryKind> listed[] = {{"abc", kFile},       {"ABC", kFile},
                                                        {"AB", kDeletedFile}, {"?EADME", kFile},
                                                        {"1ST", kFile},       {"OLD", kDeletedDirectory},
                                                        {" ..", kDirectory},  {"DOCS", kDirectory},
                                                        {"\xC4RGER", kFile},  {"AB", kFile}};
    for (auto [caption, kind] : listed) {
        EntryRow row;
        row.Caption = caption;
        row.Kind = kind;
        rows.push_back(row);
    }
    SortRows(rows);
    std::vector<std::string> order;
    for (const EntryRow& row : rows)
        order.push_back(row.Caption + (row.Kind == kDeletedFile ? "*" : ""));
    // Equal captions keep their on-disk order; 0xC4 sorts after ASCII.
    EXPECT_EQ(order,
              (std::vector<std::string>{" ..", "DOCS", "OLD", "1ST", "?EADME", "AB*", "AB", "ABC", "abc", "\xC4RGER"}));
    EXPECT_EQ(CompareRows(kFile, "AB", kFile, "AB"), 0);
}

TEST(EntryRows, RowsAndConditionsOnARealVolume)
{
    FatImage image({12, 1440, 512, 1});
    // mtools reuses the first free slots and clusters: the new file's long
    // name needs three slots, more than the two the deleted files left, so
    // their entries stay; its two clusters are theirs.
    image.Copy("/GONE.TXT", "deleted, then taken").Copy("/TAKEN.TXT", "deleted, then taken").Copy("/FREE.TXT", "x");
    image.Delete("/GONE.TXT").Delete("/TAKEN.TXT").Copy("/A new document.txt", PatternContent(600, 1));
    image.Delete("/FREE.TXT");

    auto calls = std::make_shared<std::vector<RecordedCall>>();
    FAT volume('C', RecordingOpener(image.Opener(), calls));
    std::vector<EntryRow> rows;
    ListDirectory(volume, 0, EntryFilter::All, rows);

    auto row = [&rows](const std::string& caption) -> const EntryRow& {
        for (const EntryRow& r : rows)
            if (r.Caption == caption)
                return r;
        throw std::runtime_error("no row " + caption);
    };
    EXPECT_EQ(row("?ONE.TXT").Condition, "Lost"); // its cluster went to the new file
    EXPECT_EQ(row("?AKEN.TXT").Condition, "Lost");
    EXPECT_EQ(row("?REE.TXT").Condition, "Recoverable");
    EXPECT_EQ(row("ANEWDO~1.TXT").Condition, "");
    EXPECT_FALSE(row("ANEWDO~1.TXT").HasCondition());
    EXPECT_EQ(row("ANEWDO~1.TXT").SizeText, "1KB");
    EXPECT_EQ(row("ANEWDO~1.TXT").ClusterText, std::to_string(row("ANEWDO~1.TXT").Data.FirstCluster));
    EXPECT_EQ(row("ANEWDO~1.TXT").Data.Size, 600u);

    // A first cluster outside the data area is Lost without a FAT read:
    // cluster 0 (an empty file) and one past the last data cluster.
    const std::size_t reads = calls->size();
    const DirEntryInfo empty = entry("EMPTY.TXT", kEntryDeleted, 0, 0);
    const DirEntryInfo wild = entry("WILD.TXT", kEntryDeleted, volume.ClusterCount() + 2, 5);
    EXPECT_EQ(MakeEntryRow(empty, volume).Condition, "Lost");
    EXPECT_EQ(MakeEntryRow(wild, volume).Condition, "Lost");
    EXPECT_EQ(calls->size(), reads);
    EXPECT_EQ(MakeEntryRow(entry("..", kEntryDirectory), volume).Caption, " ..");
}

TEST(EntryRows, TimesAsTheFieldsHoldThemOrNothing)
{
    struct Case {
        std::uint16_t date, time;
        std::uint8_t tenMs;
        const char* iso;     // to the hundredth
        const char* display; // to the second
    };
    const Case cases[] = {
        {0x5865, 0x70B0, 0, "2024-03-05T14:05:32.00", "05.03.2024 14:05:32"},
        {0x5865, 0x70B0, 147, "2024-03-05T14:05:33.47", "05.03.2024 14:05:33"}, // 10 ms units carry the odd second
        {0xFF9F, 0xBF7D, 199, "2107-12-31T23:59:59.99", "31.12.2107 23:59:59"},
        {0, 0x70B0, 0, "", ""},      // a date of 0: never set
        {0x59A5, 0, 0, "", ""},      // month 13
        {0x5860, 0, 0, "", ""},      // day 0
        {0x5865, 0xC000, 0, "", ""}, // hour 24
        {0x5865, 0x001E, 0, "", ""}, // 60 seconds
    };
    for (const Case& c : cases) {
        const std::optional<FatDateTime> t = DecodeFatDateTime(c.date, c.time, c.tenMs);
        EXPECT_EQ(IsoText(t, TimeDetail::Centisecond), c.iso) << c.date << " " << c.time;
        EXPECT_EQ(DisplayText(t, TimeDetail::Second), c.display) << c.date << " " << c.time;
    }
    EXPECT_EQ(IsoText(DecodeFatDate(0x5865), TimeDetail::Day), "2024-03-05");
    EXPECT_EQ(DisplayText(DecodeFatDate(0x5865), TimeDetail::Day), "05.03.2024");
}
