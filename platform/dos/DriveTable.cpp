/*
 * Finds drives by letter or number and holds the one process-wide table that GetDriveTypeA
 * queries. Letters are folded to upper case both when a table is built and on lookup, so either
 * case matches. Installing a table assigns over the old one, so Drive pointers found in it earlier
 * must not be kept.
 */
#include "platform/dos/DriveTable.h"

#include <cctype>
#include <utility>

namespace kestrine {

DriveTable::DriveTable(std::vector<Drive> drives, char startDrive) : drives_(std::move(drives))
{
    for (Drive& drive : drives_)
        drive.Letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive.Letter)));
    // Find needs the letters already folded above. A start letter without a drive falls back to
    // the first drive.
    if (startDrive != 0 && Find(startDrive) != nullptr)
        startDrive_ = static_cast<char>(std::toupper(static_cast<unsigned char>(startDrive)));
    else if (!drives_.empty())
        startDrive_ = drives_.front().Letter;
}

const Drive* DriveTable::Find(char letter) const
{
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const Drive& drive : drives_)
        if (drive.Letter == upper)
            return &drive;
    return nullptr;
}

const Drive* DriveTable::FindByNumber(std::int32_t driveNumber) const
{
    // Checked before the narrowing to char: 3 becomes 'C', 27 would pass 'Z'.
    if (driveNumber < 1 || driveNumber > 26)
        return nullptr;
    return Find(static_cast<char>('A' + driveNumber - 1));
}

namespace {
DriveTable& installedTable()
{
    static DriveTable table;
    return table;
}
} // namespace

void InstallDriveTable(DriveTable table) { installedTable() = std::move(table); }

const DriveTable& InstalledDriveTable() { return installedTable(); }

DriveType GetDriveTypeA(const char* rootPath)
{
    if (rootPath == nullptr || rootPath[0] == '\0')
        return DriveType::NoRootDir;
    const Drive* drive = InstalledDriveTable().Find(rootPath[0]);
    return drive ? drive->Type : DriveType::NoRootDir;
}

} // namespace kestrine
