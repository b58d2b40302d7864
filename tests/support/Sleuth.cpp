/*
 * Runs fls and icat on an image and turns what they print into values for the tests. Fls builds
 * the command line, passes it through timed and parses the output line by line; a row's inode
 * number is what Icat takes to read that file's bytes. FlsFind picks one row from such a listing.
 */
#include "tests/support/Sleuth.h"

#include "tests/support/FatImage.h"

#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kestrine::test {

namespace {

// A minute for TSK, then it is stopped (and killed if it will not stop).
std::vector<std::string> timed(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {"timeout", "-k", "5", "60"});
    return argv;
}

// "r/r * 396(realloc):\tpath" as a row; false when the line is no row.
bool parseRow(const std::string& line, FlsRow& row)
{
    // The first colon followed by a tab ends the inode part, so a colon later in the path does no
    // harm.
    const std::size_t space = line.find(' '), colon = line.find(":\t");
    if (space == std::string::npos || colon == std::string::npos || space > colon)
        return false;
    row.type = line.substr(0, space);
    std::string number = line.substr(space + 1, colon - space - 1);
    row.deleted = number.starts_with("* ");
    if (row.deleted)
        number.erase(0, 2);
    // For "* 396(realloc)" the mark is already gone and paren is 3, leaving 396; without a
    // parenthesis substr takes the whole string.
    const std::size_t paren = number.find('(');
    row.reallocated = paren != std::string::npos && number.find("realloc", paren) != std::string::npos;
    number = number.substr(0, paren);
    // stoull gets digits only; an inode in any other form makes the line no row.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    row.inode = std::stoull(number);
    row.path = line.substr(colon + 2);
    return true;
}

} // namespace

std::vector<FlsRow> Fls(const fs::path& image, const FlsOptions& options)
{
    std::vector<std::string> argv = {"fls", "-p"};
    if (options.recursive)
        argv.push_back("-r");
    if (options.deletedOnly)
        argv.push_back("-d");
    if (!options.fileSystem.empty())
        argv.insert(argv.end(), {"-f", options.fileSystem});
    // The options come first, then the image, then the folder's inode as the last operand.
    argv.push_back(image.string());
    if (!options.directoryInode.empty())
        argv.push_back(options.directoryInode);
    std::vector<FlsRow> rows;
    std::istringstream lines(RunTool(timed(argv)));
    for (std::string line; std::getline(lines, line);) {
        FlsRow row;
        // Lines that are no rows are dropped without an error.
        if (parseRow(line, row))
            rows.push_back(std::move(row));
    }
    return rows;
}

FlsRow FlsFind(const std::vector<FlsRow>& rows, const std::string& path, bool deleted)
{
    for (const FlsRow& row : rows)
        if (row.path == path && row.deleted == deleted)
            return row;
    throw std::runtime_error("fls lists no " + std::string(deleted ? "deleted " : "") + "entry " + path);
}

std::string Icat(const fs::path& image, std::uint64_t inode, bool recover, const std::string& fileSystem)
{
    std::vector<std::string> argv = {"icat"};
    if (recover)
        argv.push_back("-r");
    if (!fileSystem.empty())
        argv.insert(argv.end(), {"-f", fileSystem});
    argv.insert(argv.end(), {image.string(), std::to_string(inode)});
    return RunTool(timed(argv));
}

} // namespace kestrine::test
