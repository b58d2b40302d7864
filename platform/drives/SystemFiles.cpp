/*
 * Reads one line of text per call, keeping nothing open.
 */
#include "platform/drives/SystemFiles.h"

#include <fstream>

namespace kestrine {

std::string ReadFirstLine(const std::filesystem::path& file)
{
    // A failed open sets failbit, so getline leaves the string empty.
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace kestrine
