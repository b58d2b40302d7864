/*
 * Finds a listing entry from its address text by walking the volume's whole directory tree.
 * EntryAtAddress parses the text and hands the address to FindByAddress, whose Finder compares it
 * with the rows of each directory it is given. A text that does not parse and an address without
 * an entry end in CommandErrors with different exit codes.
 */
#include "cli/EntryByAddress.h"

#include "cli/DirectoryPath.h"
#include "cli/ExitCodes.h"
#include "cli/Source.h"
#include "volume/DirectoryTree.h"

namespace kestrine::cli {

namespace {

class Finder final : public EveryRowVisitor {
public:
    explicit Finder(const EntryAddress& address) : address_(address) {}

    void Listed(const std::vector<PathStep>& path, const std::vector<EntryRow>& rows) override
    {
        // Listed cannot end the walk, so later directories still arrive here; the first match is
        // kept.
        if (found)
            return;
        // Parent rows are skipped, as their caption would be appended like a child's name.
        for (const EntryRow& row : rows)
            if (row.Address == address_ && row.Caption != kParentCaption) {
                found = AddressedEntry{row, ChildPath(WalkedPath("/", path), row.Caption)};
                return;
            }
    }

    std::optional<AddressedEntry> found;

private:
    EntryAddress address_;
};

} // namespace

std::optional<AddressedEntry> FindByAddress(FAT& volume, const EntryAddress& address)
{
    Finder finder(address);
    WalkDirectoryTree(volume, 0, EntryFilter::All, Descend::IntoDeleted, finder);
    return std::move(finder.found);
}

AddressedEntry EntryAtAddress(FAT& volume, const std::string& address)
{
    const std::optional<EntryAddress> parsed = ParseAddress(address);
    if (!parsed)
        throw CommandError{kExitUsage, "--address " + address + ": not DIRCLUSTER:SLOT, e.g. 2:17"};
    std::optional<AddressedEntry> found = FindByAddress(volume, *parsed);
    if (!found)
        throw CommandError{kExitNoSuchEntry, address + ": no listed entry has this address (ls --recursive "
                                                       "--into-deleted --tsv shows every address)"};
    return std::move(*found);
}

} // namespace kestrine::cli
