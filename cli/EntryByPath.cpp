/*
 * Turns a typed path into one directory entry. EntryAtPath resolves the directory part, lists that
 * directory, and sorts the rows matching the last name into live and deleted ones. The kinds
 * argument decides which group counts, and anything but exactly one candidate ends in a
 * CommandError, with describe writing the lines to choose from.
 */
#include "cli/EntryByPath.h"

#include "cli/DirectoryPath.h"
#include "cli/ExitCodes.h"
#include "cli/Source.h"
#include "volume/TextEncoding.h"

#include <vector>

namespace kestrine::cli {

namespace {

std::string describe(const EntryRow& row, NamedKinds kinds)
{
    // Under DeletedOnly every candidate is deleted, so the word is added only where a live file
    // could have been meant.
    std::string text = (kinds == NamedKinds::LiveFirst && IsDeletedKind(row.Kind) ? "deleted " : "") + row.ShortText;
    if (!row.LongName.empty())
        text += " (" + Utf16ToUtf8(row.LongName) + ")";
    return text + " at cluster " + row.ClusterText;
}

} // namespace

EntryRow EntryAtPath(FAT& volume, const std::string& path, std::optional<std::uint32_t> cluster, NamedKinds kinds)
{
    const bool deletedOnly = kinds == NamedKinds::DeletedOnly;
    const std::size_t cut = path.find_last_of("/\\");
    // The separator stays in the directory part: "/DOCS/A.TXT" has cut 5 and gives "/DOCS/", while
    // a bare name is looked up in the root.
    const std::string dirPath = cut == std::string::npos ? "/" : path.substr(0, cut + 1);
    const std::vector<std::string> parts = SplitPath(path);
    if (parts.empty() || (cut != std::string::npos && cut + 1 == path.size()))
        throw CommandError{kExitUsage, path + (deletedOnly ? ": name the deleted file" : ": name a file") +
                                           ", e.g. /DOCS/Readme.txt"};
    const std::string& name = parts.back();
    const DirectoryRef dir = ResolveDirectory(volume, dirPath, path);

    std::vector<EntryRow> rows;
    ListDirectory(volume, dir.At(), EntryFilter::All, rows);
    // These point into rows, which must stay unchanged until the chosen row is copied out at the
    // end.
    std::vector<const EntryRow*> live, deleted;
    for (const EntryRow& row : rows)
        if (row.Caption != kParentCaption && MatchRow(row, name) != 0 &&
            (!cluster || row.Data.FirstCluster == *cluster))
            (IsDeletedKind(row.Kind) ? deleted : live).push_back(&row);
    // Under LiveFirst, deleted rows stand in only when no live row matched.
    const std::vector<const EntryRow*>& candidates = deletedOnly || live.empty() ? deleted : live;

    const std::string noun = deletedOnly ? "deleted file" : "file";
    if (candidates.empty())
        throw CommandError{kExitNoSuchEntry, path + ": no " + noun + " \"" + name + "\" in " +
                                                 DecodeToUtf8(volume.ShortNameCodePage(), dir.Path) +
                                                 (cluster ? " at cluster " + std::to_string(*cluster) : "")};
    if (candidates.size() > 1) {
        std::string list;
        for (const EntryRow* row : candidates)
            list += "\n  " + describe(*row, kinds);
        throw CommandError{kExitNoSuchEntry, path + ": " + std::to_string(candidates.size()) + " " + noun +
                                                 "s have that name; pick one with --cluster:" + list};
    }
    return *candidates.front();
}

} // namespace kestrine::cli
