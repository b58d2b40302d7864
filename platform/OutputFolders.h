// The folders a recovery of many files writes into, made below an output
// folder as they are first needed.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrine {

// Makes each folder once and remembers why one could not be made, and
// which folders below the output it made (a folder that was there already
// is not ours to change).
class OutputFolders {
public:
    explicit OutputFolders(std::filesystem::path output) : output_(std::move(output)) {}

    // Makes `folder` (relative to the output) and the folders above it.
    // Empty when the folder is there; else the system's reason.
    const std::string& Make(const std::filesystem::path& folder);

    // The folders this made, relative to the output, parents first.
    const std::vector<std::filesystem::path>& Created() const { return created_; }

private:
    std::filesystem::path output_;
    std::map<std::filesystem::path, std::string> made_;
    std::vector<std::filesystem::path> created_;
};

} // namespace kestrine
