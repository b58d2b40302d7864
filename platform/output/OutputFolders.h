// The folders a recovery of many files writes into, made below an output
// folder as they are first needed.
#pragma once

#include "platform/output/GuardedFolder.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrine {

// Opens the output folder once, as the user named it, and makes and opens
// each folder below it relative to its parent's descriptor: a link below the
// output is never followed, and each folder is judged by the guard as
// opened, before anything is made in it. Remembers why a folder could not
// be had, and which folders below the output it made (a folder that was
// there already is not ours to change).
class OutputFolders {
public:
    OutputFolders(std::filesystem::path output, const SaveGuard& guard) : output_(std::move(output)), guard_(guard) {}

    // `folder` (relative to the output; empty for the output itself), made
    // where missing with the folders above it. Its Opened() says why it
    // cannot be written into: the system's reason, or the guard's refusal.
    const GuardedFolder& Make(const std::filesystem::path& folder);

    // The folders this made, relative to the output, parents first.
    const std::vector<std::filesystem::path>& Created() const { return created_; }

private:
    GuardedFolder openOutput(const std::filesystem::path& path) const;

    std::filesystem::path output_;
    const SaveGuard& guard_;
    std::map<std::filesystem::path, GuardedFolder> open_;
    std::vector<std::filesystem::path> created_;
};

} // namespace kestrine
