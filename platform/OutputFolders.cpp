/*
 * Creates folders below the output on demand, trying each distinct path once and answering repeats
 * from the remembered result, failures included.
 */
#include "platform/OutputFolders.h"

namespace fs = std::filesystem;

namespace kestrine {

const std::string& OutputFolders::Make(const fs::path& folder)
{
    auto [it, added] = made_.try_emplace(folder);
    if (added) {
        std::vector<fs::path> missing;
        fs::path below;
        // Has to run before create_directories, after which nothing would look missing. For a/b/c
        // with a present, it lists a/b, then a/b/c.
        for (const fs::path& part : folder) {
            below /= part;
            std::error_code ec;
            if (!fs::exists(output_ / below, ec))
                missing.push_back(below);
        }
        std::error_code ec;
        fs::create_directories(output_ / folder, ec);
        if (ec)
            it->second = ec.message();
        else
            created_.insert(created_.end(), missing.begin(), missing.end());
    }
    return it->second;
}

} // namespace kestrine
