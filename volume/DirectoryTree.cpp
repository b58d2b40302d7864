#include "volume/DirectoryTree.h"

#include <unordered_set>

namespace kestrine {

std::uint32_t DirectoryIdentity(const FAT& volume, std::uint32_t cluster)
{
    return cluster == 0 && volume.RootCluster() != 0 ? volume.RootCluster() : cluster;
}

std::string TooDeepText()
{
    return "directories nest deeper than " + std::to_string(kMaxDirectoryDepth) +
           " levels here; the ones below are not walked";
}

namespace {

// A directory still to be walked.
struct Child {
    DirectoryAt directory;
    PathStep step;
};

// The directories below one directory on the current path, and how many of
// them were walked. One frame per level: the memory of a walk is the sum of
// the directories' subdirectory counts along one path.
struct Frame {
    std::vector<Child> children;
    std::size_t next = 0;
};

class TreeWalk {
public:
    TreeWalk(FAT& volume, EntryFilter filter, Descend descend, DirectoryTreeVisitor& visitor)
        : volume_(volume), filter_(filter), descend_(descend), visitor_(visitor)
    {
    }

    bool run(const DirectoryAt& start)
    {
        seen_.insert(DirectoryIdentity(volume_, start.Cluster));
        frames_.push_back(visit(start));
        // frames_ holds one frame more than path_ has steps: the start's.
        while (!frames_.empty()) {
            Frame& top = frames_.back();
            if (top.next == top.children.size()) {
                frames_.pop_back();
                if (!path_.empty())
                    path_.pop_back();
                continue;
            }
            Child& child = top.children[top.next++];
            // A directory reached twice (a damaged volume whose subdirectory
            // points back up) is walked once, so the walk ends.
            if (!seen_.insert(DirectoryIdentity(volume_, child.directory.Cluster)).second)
                continue;
            path_.push_back(std::move(child.step));
            frames_.push_back(visit(child.directory));
        }
        return whole_;
    }

private:
    Frame visit(const DirectoryAt& directory)
    {
        std::vector<EntryRow> rows;
        try {
            if (!ListDirectory(volume_, directory, filter_, rows)) {
                visitor_.Unopened(path_, DeletedDirectoryStateOf(volume_, directory.Cluster));
                return {};
            }
            visitor_.Listed(path_, rows);
        } catch (const EDiskAccess& failure) {
            whole_ = false;
            SortRows(rows);
            visitor_.Unreadable(path_, rows, failure);
        }

        Frame frame;
        if (descend_ == Descend::No)
            return frame;
        for (EntryRow& row : rows) {
            // A deleted directory whose first cluster is in use again is
            // listed as Lost and left there.
            const bool deleted = row.Kind == kDeletedDirectory && descend_ == Descend::IntoDeleted && CanRecover(row);
            if ((row.Kind == kDirectory && row.Caption != kParentCaption) || deleted)
                frame.children.push_back(
                    {DirectoryOf(row),
                     {std::move(row.Caption), std::move(row.LongName), std::move(row.CasedName), row.Times, deleted}});
        }
        if (!frame.children.empty() && path_.size() >= kMaxDirectoryDepth) {
            visitor_.TooDeep(path_);
            frame.children.clear();
        }
        return frame;
    }

    FAT& volume_;
    EntryFilter filter_;
    Descend descend_;
    DirectoryTreeVisitor& visitor_;
    std::vector<Frame> frames_;
    std::vector<PathStep> path_;
    std::unordered_set<std::uint32_t> seen_;
    bool whole_ = true;
};

} // namespace

bool WalkDirectoryTree(FAT& volume, std::uint32_t startCluster, EntryFilter filter, Descend descend,
                       DirectoryTreeVisitor& visitor)
{
    return WalkDirectoryTree(volume, DirectoryAt{startCluster, false}, filter, descend, visitor);
}

bool WalkDirectoryTree(FAT& volume, const DirectoryAt& start, EntryFilter filter, Descend descend,
                       DirectoryTreeVisitor& visitor)
{
    return TreeWalk(volume, filter, descend, visitor).run(start);
}

} // namespace kestrine
