// A folder that files are to be written into may not exist yet: what it
// will live on is told by the nearest folder above it that does.
#pragma once

#include <filesystem>
#include <sys/stat.h>

namespace kestrine {

// `folder` made absolute, or the nearest existing folder above it; `st`
// receives its stat (zero when not even the root could be looked at).
inline std::filesystem::path NearestExisting(const std::filesystem::path& folder, struct stat& st)
{
    std::filesystem::path existing = std::filesystem::absolute(folder);
    while (::stat(existing.c_str(), &st) != 0) {
        if (!existing.has_parent_path() || existing == existing.parent_path()) {
            st = {};
            break;
        }
        existing = existing.parent_path();
    }
    return existing;
}

} // namespace kestrine
