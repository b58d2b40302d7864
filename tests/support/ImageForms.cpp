/*
 * Turns a raw image into other forms by running command-line tools, and works out the path of the
 * first file from the tool's naming.
 */
#include "tests/support/ImageForms.h"

#include "tests/support/FatImage.h"

#include <vector>

namespace fs = std::filesystem;

namespace kestrine::test {

fs::path MakeE01(const fs::path& raw, const fs::path& base, std::uint64_t segmentBytes, const std::string& compression)
{
    // -u: no questions; the case details take ewfacquire's defaults.
    std::vector<std::string> argv{"ewfacquire", "-u", "-q", "-t", base.string(), "-c", compression, "-f", "encase6"};
    // Without -S, ewfacquire uses its own segment size.
    if (segmentBytes != 0) {
        argv.push_back("-S");
        argv.push_back(std::to_string(segmentBytes));
    }
    argv.push_back(raw.string());
    RunTool(argv);
    return fs::path(base.string() + ".E01");
}

fs::path MakeSplitRaw(const fs::path& raw, const fs::path& prefix, std::uint64_t pieceBytes)
{
    // Suffixes have three digits and start at 1 instead of 0, which leaves room for 999 pieces.
    RunTool({"split", "-d", "-a", "3", "--numeric-suffixes=1", "-b", std::to_string(pieceBytes), raw.string(),
             prefix.string() + "."});
    return fs::path(prefix.string() + ".001");
}

} // namespace kestrine::test
