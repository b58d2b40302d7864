#include "cli/LsCommand.h"

#include "cli/ExitCodes.h"
#include "volume/TextEncoding.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

namespace kestrine::cli {

std::string EscapeField(const std::string& utf8, Slash slash)
{
    std::string out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F || (slash == Slash::Escape && c == '/')) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

namespace {

const char* kindName(EntryKind kind)
{
    switch (kind) {
    case kFile: return "file";
    case kDirectory: return "dir";
    case kDeletedFile: return "deleted-file";
    case kDeletedDirectory: return "deleted-dir";
    }
    return "file";
}

std::string shortText(const std::string& caption) { return EscapeField(Latin1ToUtf8(caption)); }
std::string longText(const std::u16string& name) { return EscapeField(Utf16ToUtf8(name)); }

// Display width of UTF-8 text: one column per code point.
std::size_t width(const std::string& utf8)
{
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void printTable(const std::vector<EntryRow>& rows, std::ostream& out)
{
    using Cells = std::array<std::string, 6>;
    std::vector<Cells> lines{{"Short Name", "Name", "Size", "Cluster", "Modified", "Condition"}};
    for (const EntryRow& row : rows)
        lines.push_back({shortText(row.Caption), longText(row.LongName), row.SizeText, row.ClusterText, row.Modified,
                         row.Condition});
    std::array<std::size_t, 6> widths{};
    for (const Cells& cells : lines)
        for (std::size_t i = 0; i < cells.size(); ++i)
            widths[i] = std::max(widths[i], width(cells[i]));

    constexpr bool rightAligned[] = {false, false, true, true, false, false};
    for (const Cells& cells : lines) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string pad(widths[i] - width(cells[i]), ' ');
            line += rightAligned[i] ? pad + cells[i] : cells[i] + pad;
            if (i + 1 < cells.size())
                line += "  ";
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    }
    out << rows.size() << " object(s)\n";
}

void printTsv(const std::string& dirPath, const std::vector<EntryRow>& rows, std::ostream& out)
{
    // The dir column joins escaped components, so a '/' inside a name is
    // told apart from the separator.
    std::string dir;
    for (const std::string& component : SplitPath(dirPath))
        dir += "/" + EscapeField(Latin1ToUtf8(component), Slash::Escape);
    if (dir.empty())
        dir = "/";
    // One buffer for the directory's lines, written at once.
    std::string lines;
    for (const EntryRow& row : rows) {
        if (row.Caption == kParentCaption)
            continue;
        lines.append(dir).append(1, '\t').append(kindName(row.Kind)).append(1, '\t');
        lines.append(shortText(row.Caption)).append(1, '\t').append(longText(row.LongName)).append(1, '\t');
        lines.append(std::to_string(row.Data.Size)).append(1, '\t').append(row.ClusterText).append(1, '\t');
        lines.append(row.Modified).append(1, '\t').append(row.Condition).append(1, '\n');
    }
    out << lines;
}

class Lister {
public:
    Lister(FAT& volume, const LsOptions& options, std::ostream& out) : volume_(volume), options_(options), out_(out) {}

    // Lists a directory and, when recursive, the live directories below it,
    // depth first. A directory reached twice (a damaged volume whose
    // subdirectory points back up) is listed once, so the walk ends.
    void list(const DirectoryRef& dir)
    {
        if (!seen_.insert(DirectoryIdentity(volume_, dir.Cluster)).second)
            return;
        std::vector<EntryRow> rows;
        try {
            ListDirectory(volume_, dir.Cluster, options_.deletedOnly ? EntryFilter::DeletedOnly : EntryFilter::All,
                          rows);
        } catch (const EDiskAccess&) {
            SortRows(rows);
            print(dir, rows); // what was listed before the failure stands
            throw;
        }
        print(dir, rows);
        if (!options_.recursive)
            return;
        for (const EntryRow& row : rows)
            if (row.Kind == kDirectory && row.Caption != kParentCaption)
                list({row.Data.FirstCluster, ChildPath(dir.Path, row.Caption)});
    }

private:
    void print(const DirectoryRef& dir, const std::vector<EntryRow>& rows)
    {
        if (options_.tsv) {
            printTsv(dir.Path, rows, out_);
            return;
        }
        if (options_.recursive)
            out_ << (printed_++ ? "\n" : "") << EscapeField(Latin1ToUtf8(dir.Path)) << ":\n";
        printTable(rows, out_);
    }

    FAT& volume_;
    const LsOptions& options_;
    std::ostream& out_;
    std::set<std::uint32_t> seen_;
    int printed_ = 0;
};

} // namespace

int RunLs(const LsOptions& options, std::ostream& out, std::ostream& err)
{
    const std::unique_ptr<FAT> volume = MountSource(options.source);
    // The whole run is one operation: the directories of a recursive
    // listing share what was read ahead.
    const ReadAheadScope run(*volume);
    const DirectoryRef dir = ResolveDirectory(*volume, options.dir);
    if (options.tsv)
        out << "dir\tkind\tshort\tlong\tsize\tcluster\tmodified\tcondition\n";
    try {
        Lister(*volume, options, out).list(dir);
    } catch (const EDiskAccess& e) {
        out.flush();
        err << "kestrine-cli: " << options.source << ": " << e.Message << " The listing stops here.\n";
        return kExitReadFailed;
    }
    return kExitDone;
}

} // namespace kestrine::cli
