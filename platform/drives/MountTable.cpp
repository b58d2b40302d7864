/*
 * Turns mountinfo text into a table and answers questions about it: which entry a file belongs to,
 * and which folders an overlay is stacked from. ReadMountTable hands the whole text to
 * ParseMountInfo, which keeps the lines parseLine accepts in their order; FindMount relies on that
 * order. MountIdOf gives the ID that FindMount prefers to a device number.
 */
#include "platform/drives/MountTable.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kestrine {

namespace {

// mountinfo writes a space, tab, newline and backslash in a field as \040,
// \011, \012 and \134.
std::string unescape(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A first digit of at most 3 keeps the value within one byte: \040 gives 0 * 64 + 4 * 8 +
        // 0 = 32, a space. Any other backslash is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// "36 35 98:0 /root /mnt rw,noatime master:1 - ext3 /dev/root rw": the
// optional fields end at the lone "-".
std::optional<MountEntry> parseLine(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;)
        fields.push_back(field);
    // Six fixed fields come first. In the example the search passes master:1 at index 6 and stops
    // at 7, so the type is at 8, the source at 9 and the options at 10.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-")
        ++dash;
    if (fields.size() < 6 || dash + 2 >= fields.size())
        return std::nullopt;
    unsigned major = 0, minor = 0;
    if (std::sscanf(fields[2].c_str(), "%u:%u", &major, &minor) != 2)
        return std::nullopt;
    MountEntry entry;
    entry.id = std::atoi(fields[0].c_str());
    entry.device = makedev(major, minor);
    entry.mountPoint = unescape(fields[4]);
    entry.fsType = fields[dash + 1];
    entry.source = unescape(fields[dash + 2]);
    entry.root = unescape(fields[3]);
    // Only mountinfo's octal escapes come off here; overlayfs's own backslashes stay for
    // OverlayLayers to read.
    if (dash + 3 < fields.size())
        entry.superOptions = unescape(fields[dash + 3]);
    return entry;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text)
{
    std::vector<MountEntry> table;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (std::optional<MountEntry> entry = parseLine(line))
            table.push_back(std::move(*entry));
    return table;
}

std::vector<MountEntry> ReadMountTable(const std::filesystem::path& mountInfo)
{
    std::ifstream in(mountInfo);
    std::ostringstream text;
    text << in.rdbuf();
    return ParseMountInfo(text.str());
}

const MountEntry* FindMount(const std::vector<MountEntry>& table, dev_t device, std::optional<int> mountId)
{
    // An ID that matches no entry falls through to the device number. The pointer returned is into
    // table, so it is valid only while those entries stay in place.
    if (mountId)
        for (const MountEntry& entry : table)
            if (entry.id == *mountId)
                return &entry;
    const MountEntry* found = nullptr;
    for (const MountEntry& entry : table)
        if (entry.device == device)
            found = &entry;
    return found;
}

std::vector<std::string> OverlayLayers(const MountEntry& mount)
{
    if (mount.fsType != "overlay")
        return {};
    // Options are separated by commas, lower layers by colons; overlayfs
    // writes a comma or colon inside a folder's name as "\," or "\:".
    std::vector<std::string> upper, lower;
    std::string option;
    const auto take = [&] {
        if (option.starts_with("upperdir="))
            upper.push_back(option.substr(9));
        else if (option.starts_with("lowerdir=") || option.starts_with("lowerdir+=")) {
            std::string layer;
            // The step at option.size() stores the last layer, which no colon follows.
            for (std::size_t i = option.find('=') + 1; i <= option.size(); ++i) {
                if (i == option.size() || option[i] == ':') {
                    if (!layer.empty())
                        lower.push_back(layer);
                    layer.clear();
                } else if (option[i] == '\\' && i + 1 < option.size()) {
                    layer += option[++i];
                } else {
                    layer += option[i];
                }
            }
        }
        option.clear();
    };
    for (std::size_t i = 0; i < mount.superOptions.size(); ++i) {
        if (mount.superOptions[i] == ',') {
            take();
        } else if (mount.superOptions[i] == '\\' && i + 1 < mount.superOptions.size()) {
            // The backslash stays with its character, so an escaped comma does not end the option
            // and take can still tell \: from a separator: lowerdir=/a\:b:/c gives /a:b and /c.
            option += mount.superOptions[i];
            option += mount.superOptions[++i];
        } else {
            option += mount.superOptions[i];
        }
    }
    // No comma follows the last option, so it is taken here.
    take();
    upper.insert(upper.end(), lower.begin(), lower.end());
    return upper;
}

namespace {

std::optional<int> mountIdAt(int dirfd, const char* path, int flags)
{
    struct statx stx {};
    // statx can succeed on a kernel that does not know this field; the mask bit tells whether
    // stx_mnt_id was filled in.
    if (::statx(dirfd, path, flags, STATX_MNT_ID, &stx) != 0 || (stx.stx_mask & STATX_MNT_ID) == 0)
        return std::nullopt;
    return static_cast<int>(stx.stx_mnt_id);
}

} // namespace

// With AT_EMPTY_PATH the empty path means the descriptor itself.
std::optional<int> MountIdOf(int fd) { return mountIdAt(fd, "", AT_EMPTY_PATH); }

std::optional<int> MountIdOf(const std::string& path) { return mountIdAt(AT_FDCWD, path.c_str(), 0); }

} // namespace kestrine
