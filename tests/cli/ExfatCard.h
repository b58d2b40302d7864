// The exFAT card the command-line tests share: made once per suite by
// mkfs.exfat and filled and emptied through exfat-fuse on a loop device,
// with what the tests read back from it.
#pragma once

#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrine::test {

// 2023-06-01T12:34:56Z and 2023-07-02T08:15:30Z: the times of /gone.bin.
inline constexpr std::int64_t kGoneModified = 1685622896;
inline constexpr std::int64_t kGoneAccessed = 1688285730;

// /gone.bin's bytes: text, so that the content check can verify it, 100,000
// bytes over 25 clusters.
const std::string& GoneContent();
// /Docs/draft.txt's bytes.
const std::string& DraftContent();

// TZ set for this process and the programs it starts, put back when it goes.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone);
    ~ZoneForTest();
    ZoneForTest(const ZoneForTest&) = delete;
    ZoneForTest& operator=(const ZoneForTest&) = delete;

private:
    std::optional<std::string> before_;
};

// One card for the whole suite: live files in the root and in a folder, a
// deleted file in each (/gone.bin, /Docs/draft.txt), a deleted folder with
// a file in it (/Old/inner.txt), and a name beyond ASCII.
class CliExfat : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static std::filesystem::path image() { return dir_->Path() / "card.img"; }
    static std::string source() { return image().string(); }
    // A copy of the card, for a test that damages it.
    static std::filesystem::path copy(const std::filesystem::path& folder);

    static TempDir* dir_;
};

// The TSV's rows as columns, header first.
std::vector<std::vector<std::string>> TsvRows(const std::string& text);

// A column of the row whose dir and short name are given.
std::string TsvCell(const std::string& text, const std::string& dir, const std::string& name,
                    const std::string& column);

} // namespace kestrine::test
