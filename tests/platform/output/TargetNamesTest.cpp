// Names on the target drive: what FAT, exFAT and NTFS cannot hold becomes
// '_', there and only there. Real FUSE mounts of FAT and exFAT images
// (skipped, saying why, where the machine gives none).
#include "platform/output/TargetNames.h"
#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

TEST(TargetNames, WhatFatExfatAndNtfsCannotHoldBecomesAnUnderscore)
{
    const std::pair<std::string, std::string> cases[] = {
        {"?EMO.TXT", "_EMO.TXT"},
        {"a*b:c<d>e|f\"g\\h?.txt", "a_b_c_d_e_f_g_h_.txt"},
        {"ends in a dot.", "ends in a dot_"},
        {"ends in dots and spaces. . ", "ends in dots and spaces____"},
        {"Travel diary.txt", "Travel diary.txt"},
        {".hidden", ".hidden"},
        {"\xC3\x84rger.txt", "\xC3\x84rger.txt"}, // UTF-8 stays
        {"tab\there", "tab_here"},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(WindowsSafeName(name), safe) << name;
}

TEST(TargetNames, OnOtherFileSystemsNamesStayAsTheyAre)
{
    TempDir dir;
    EXPECT_FALSE(TakesWindowsNamesOnly(dir.Path().string()));
    EXPECT_EQ(NameFor((dir.Path() / "not yet made").string(), "?EMO.TXT"), "?EMO.TXT");
}

TEST(TargetNames, FatThroughFuseTakesWindowsNames)
{
    KESTRINE_SKIP_UNLESS_EMPTY(FuseFatUnavailable());
    FatImage stick, another;
    TempDir dir;
    // The mount's type says fusefat; with fsname set its type is plain
    // "fuse", and the server's program tells.
    const Mounted typed(Mounted::Kind::FuseFat, stick.Path().string(), dir.Path() / "typed");
    const Mounted plain(Mounted::Kind::FuseFat, another.Path().string(), dir.Path() / "plain",
                        "fsname=" + another.Path().string());
    for (const fs::path& folder : {typed.At(), plain.At(), plain.At() / "not yet made"}) {
        EXPECT_TRUE(TakesWindowsNamesOnly(folder.string())) << folder;
        EXPECT_EQ(NameFor(folder.string(), "?EMO.TXT"), "_EMO.TXT") << folder;
    }
}

TEST(TargetNames, ExfatThroughFuseTakesWindowsNames)
{
    KESTRINE_SKIP_UNLESS_EMPTY(ExfatFuseUnavailable());
    TempDir dir;
    MakeExfatImage(dir.Path() / "stick.img");
    const LoopDevice loop(dir.Path() / "stick.img");
    const Mounted mount(Mounted::Kind::ExfatFuse, loop.Path(), dir.Path() / "mnt");
    EXPECT_EQ(NameFor(mount.At().string(), "?EMO.TXT"), "_EMO.TXT");
}
