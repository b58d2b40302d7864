/*
 * Builds one exFAT image per test suite, with live and deleted entries on it, and picks single
 * values out of TSV text. SetUpTestSuite creates the temporary folder, makes the image in it and
 * fills it; the static dir_ keeps that folder until TearDownTestSuite. Where the image cannot be
 * filled, dir_ stays null and SetUp skips the tests, so image() is not to be used there. Since the
 * tests share the image, one that changes it works on what copy() returns.
 */
#include "tests/cli/ExfatCard.h"

#include "tests/support/ExfatImage.h"
#include "tests/support/Mounts.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <sys/time.h>

namespace fs = std::filesystem;

namespace kestrine::test {

namespace {

void setTimes(const fs::path& file, std::int64_t accessed, std::int64_t modified)
{
    // utimes takes the access time first, then the modification time.
    const timeval times[2] = {{static_cast<time_t>(accessed), 0}, {static_cast<time_t>(modified), 0}};
    if (::utimes(file.c_str(), times) != 0)
        throw std::runtime_error("utimes " + file.string());
}

} // namespace

const std::string& GoneContent()
{
    static const std::string content = [] {
        std::string text;
        for (int line = 0; text.size() < 100000; ++line)
            text += "line " + std::to_string(line) + " of a file that was deleted\n";
        // The loop stops part way past the limit, so the last line is cut to give exactly 100,000
        // bytes.
        return text.substr(0, 100000);
    }();
    return content;
}

const std::string& DraftContent()
{
    static const std::string content = PatternContent(9000, 2);
    return content;
}

ZoneForTest::ZoneForTest(const char* zone)
{
    // The value is copied before setenv can invalidate the pointer. An unset TZ leaves before_
    // empty, which the destructor tells apart from a TZ set to "".
    if (const char* now = std::getenv("TZ"))
        before_ = now;
    ::setenv("TZ", zone, 1);
    ::tzset();
}

ZoneForTest::~ZoneForTest()
{
    if (before_)
        ::setenv("TZ", before_->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TempDir* CliExfat::dir_ = nullptr;

void CliExfat::SetUpTestSuite()
{
    if (!ExfatFillUnavailable().empty())
        return;
    dir_ = new TempDir;
    MakeExfatImage(image(), ExfatImageOptions{16384, 512, 4096, "CARD"});
    // The driver records its zone's offset with each time; fls reads the
    // fields as UTC and leaves the offset out. Run in UTC, the driver
    // records offset 0, and both name the same moments.
    const ZoneForTest utc("UTC");
    FillExfat(image(), 512, [](const fs::path& root) {
        WriteFile(root / "keep.txt", "kept\n");
        WriteFile(root / "gone.bin", GoneContent());
        // Set after the write, which would itself change the modification time.
        setTimes(root / "gone.bin", kGoneAccessed, kGoneModified);
        fs::create_directory(root / "Docs");
        WriteFile(root / "Docs" / "report.txt", "report\n");
        WriteFile(root / "Docs" / "draft.txt", DraftContent());
        // The literal is split because a hex escape takes every hex digit that follows, and "e" is
        // one.
        WriteFile(root / "Gr\xC3\xBC\xC3\x9F"
                         "e.txt",
                  "hello\n");
        fs::create_directory(root / "Old");
        WriteFile(root / "Old" / "inner.txt", "inner content\n");
        // Deletions come after all the writes: a later write could be given the freed clusters and
        // overwrite the deleted contents.
        fs::remove(root / "gone.bin");
        fs::remove(root / "Docs" / "draft.txt");
        fs::remove_all(root / "Old");
    });
}

void CliExfat::TearDownTestSuite()
{
    delete dir_;
    dir_ = nullptr;
}

void CliExfat::SetUp() { KESTRINE_SKIP_UNLESS_EMPTY(ExfatFillUnavailable()); }

fs::path CliExfat::copy(const fs::path& folder)
{
    const fs::path to = folder / "copy.img";
    fs::copy_file(image(), to);
    return to;
}

std::vector<std::vector<std::string>> TsvRows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        // getline yields no cell after a final tab: "a\tb\t" gives two cells, and the empty third
        // is added here.
        if (line.ends_with('\t'))
            cells.emplace_back();
        rows.push_back(std::move(cells));
    }
    return rows;
}

std::string TsvCell(const std::string& text, const std::string& dir, const std::string& name, const std::string& column)
{
    const auto rows = TsvRows(text);
    const auto& header = rows.at(0);
    // An unknown column gives header.size(), so row.at(at) throws for a row no wider than the
    // header.
    const std::size_t at = std::find(header.begin(), header.end(), column) - header.begin();
    for (const auto& row : rows)
        if (row.at(0) == dir && row.at(2) == name)
            return row.at(at);
    throw std::runtime_error("no row " + dir + " " + name + " in\n" + text);
}

} // namespace kestrine::test
