/*
 * Finds a directory from a typed path and builds the paths shown for it. ResolveDirectory splits
 * the path, and for each component lists the directory reached so far, grades the rows with
 * MatchRow and steps into the one that wins, keeping its position in a DirectoryRef. That record
 * holds two spellings: Path in raw short-name bytes, and LongPath in UTF-8. WalkedPath and
 * WalkedLongPath extend the same two for directories reached by a tree walk.
 */
#include "cli/DirectoryPath.h"

#include "cli/ExitCodes.h"
#include "volume/DeletedDirectory.h"
#include "volume/TextEncoding.h"

namespace kestrine::cli {

std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty())
                parts.push_back(std::move(part));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // component is gathered.
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

namespace {
// Codes outside A to Z keep their value, so the bytes of a non-ASCII character must match exactly:
// É and é differ.
char asciiLower(char32_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); }

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(static_cast<unsigned char>(a[i])) != asciiLower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

// ResolveDirectory uses the result as an index into its matches array, so the values must stay 0,
// 1 and 2.
int MatchRow(const EntryRow& row, const std::string& component)
{
    // Arguments arrive as UTF-8, and so do the short names' characters; a
    // short name also goes by the lower-case form its flags give it, as the
    // Name column shows it ("crème.txt" for CRÈME.TXT).
    if (equalsIgnoringAsciiCase(row.ShortText, component) || equalsIgnoringAsciiCase(row.CasedName, component))
        return 2;
    if (!row.LongName.empty() && equalsIgnoringAsciiCase(Utf16ToUtf8(row.LongName), component))
        return 1;
    return 0;
}

std::string ChildPath(const std::string& parent, const std::string& caption)
{
    // The root already ends in a slash: "/" and "DOCS" give "/DOCS", while "/DOCS" and "OLD" give
    // "/DOCS/OLD".
    return (parent == "/" ? "/" : parent + "/") + caption;
}

std::string LongComponent(const std::u16string& longName, const std::string& casedName)
{
    return longName.empty() ? casedName : Utf16ToUtf8(longName);
}

std::string WalkedLongPath(const std::string& start, const std::vector<PathStep>& path)
{
    std::string text = start;
    // The root needs no special case here, because its long path is empty: one step down gives
    // "/Old letters".
    for (const PathStep& step : path)
        text += "/" + LongComponent(step.LongName, step.CasedName);
    return text;
}

std::string WalkedPath(const std::string& start, const std::vector<PathStep>& path)
{
    std::string text = start;
    for (const PathStep& step : path)
        text = ChildPath(text, step.Caption);
    return text;
}

DirectoryRef ResolveDirectory(FAT& volume, const std::string& path, const std::string& shownAs)
{
    const std::string& shown = shownAs.empty() ? path : shownAs;
    DirectoryRef here;
    for (const std::string& component : SplitPath(path)) {
        if (component == "." || component == "..")
            throw CommandError{kExitNoSuchEntry, shown + ": \"" + component + "\" is not allowed in a path"};
        std::vector<EntryRow> rows;
        ListDirectory(volume, here.At(), EntryFilter::All, rows);

        // A live directory wins over a deleted one, a short-name match over
        // a long-name match; two of the best kind leave the path ambiguous.
        // Of deleted directories of one name (a folder made and deleted
        // twice), those that no longer open stand aside when one does.
        const EntryRow* found = nullptr;
        DeletedDirectoryState state = DeletedDirectoryState::Opens;
        // The kinds are tried in turn, so a live directory matched only by its long name still
        // beats a deleted one matched by its short name.
        for (const EntryKind kind : {kDirectory, kDeletedDirectory}) {
            std::vector<const EntryRow*> matches[3];
            for (const EntryRow& row : rows)
                if (row.Kind == kind && row.Caption != kParentCaption)
                    matches[MatchRow(row, component)].push_back(&row);
            std::vector<const EntryRow*> best = !matches[2].empty() ? matches[2] : matches[1];
            if (best.empty())
                continue;
            if (kind == kDeletedDirectory) {
                std::vector<const EntryRow*> opening;
                for (const EntryRow* row : best)
                    if (DeletedDirectoryStateOf(volume, row->Data.FirstCluster) == DeletedDirectoryState::Opens)
                        opening.push_back(row);
                // Of two deleted OLD folders where one opens, that one is taken. If several match
                // and none opens, best keeps them all and the check below reports the ambiguity;
                // state is set only for a lone match, to say why it does not open.
                if (!opening.empty())
                    best = opening;
                else if (best.size() == 1)
                    state = DeletedDirectoryStateOf(volume, best.front()->Data.FirstCluster);
            }
            if (best.size() > 1)
                throw CommandError{kExitNoSuchEntry, shown + ": \"" + component + "\" matches two directories, " +
                                                         best[0]->ShortText + " and " + best[1]->ShortText};
            found = best.front();
            break;
        }
        if (found == nullptr)
            throw CommandError{kExitNoSuchEntry, shown + ": no directory \"" + component + "\" in " +
                                                     DecodeToUtf8(volume.ShortNameCodePage(), here.Path)};
        if (state != DeletedDirectoryState::Opens)
            throw CommandError{kExitNoSuchEntry,
                               shown + ": " +
                                   DecodeToUtf8(volume.ShortNameCodePage(), ChildPath(here.Path, found->Caption)) +
                                   ": " + CannotOpenMessage(state)};
        // Moves down only after the checks, since their messages need here to be the parent still.
        // The next round lists the directory through At(), so cluster, deleted flag, NoFatChain
        // and length must change together.
        here.Deleted = found->Kind == kDeletedDirectory;
        here.Cluster = found->Data.FirstCluster;
        here.NoFatChain = found->Data.NoFatChain;
        here.Length = found->Data.Size;
        here.Path = ChildPath(here.Path, found->Caption);
        here.LongPath += "/" + LongComponent(found->LongName, found->CasedName);
    }
    return here;
}

} // namespace kestrine::cli
