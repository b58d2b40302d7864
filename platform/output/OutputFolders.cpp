#include "platform/output/OutputFolders.h"

namespace fs = std::filesystem;

namespace kestrine {

namespace {

// Folders kept open at once: a volume of many folders is written one
// folder after another, and a folder let go is opened again, relative to
// its parent, when it is needed again.
constexpr std::size_t kKeptOpen = 64;

} // namespace

// The output folder as named, made where missing below the nearest folder
// of its path that exists (the folders the user named are followed as
// named; only what is made here is made relative to a descriptor).
GuardedFolder OutputFolders::openOutput(const fs::path& path) const
{
    GuardedFolder folder = GuardedFolder::Open(path.string(), guard_);
    std::error_code ec;
    if (folder.Opened().outcome != WriteOutcome::CannotOpen ||
        fs::symlink_status(path, ec).type() != fs::file_type::not_found)
        return folder;
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (parent == path || !path.has_filename())
        return folder;
    return openOutput(parent).Child(path.filename().string(), guard_);
}

const GuardedFolder& OutputFolders::Make(const fs::path& folder)
{
    if (const auto found = open_.find(folder); found != open_.end())
        return found->second;
    if (open_.size() >= kKeptOpen)
        std::erase_if(open_,
                      [&](const auto& kept) { return !kept.first.empty() && kept.first != folder.parent_path(); });
    if (folder.empty()) {
        fs::path output = output_.lexically_normal();
        if (!output.has_filename() && output.has_parent_path() && output != output.root_path())
            output = output.parent_path();
        return open_.emplace(folder, openOutput(output)).first->second;
    }
    GuardedFolder child = Make(folder.parent_path()).Child(folder.filename().string(), guard_);
    if (child.Made())
        created_.push_back(folder);
    return open_.emplace(folder, std::move(child)).first->second;
}

} // namespace kestrine
