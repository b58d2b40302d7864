#include "cli/InfoCommand.h"

namespace kestrine::cli {

void PrintVolumeInfo(const FAT& v, std::ostream& out)
{
    out << "fat-type: " << FatTypeName(v.FatType()) << '\n'
        << "bytes-per-sector: " << v.BytesPerSector() << '\n'
        << "sectors-per-cluster: " << unsigned{v.SectorsPerCluster()} << '\n'
        << "reserved-sectors: " << v.ReservedSectors() << '\n'
        << "number-of-fats: " << unsigned{v.NumberOfFats()} << '\n'
        << "root-entries: " << v.RootEntries() << '\n'
        << "total-sectors: " << v.TotalSectors() << '\n'
        << "fat-size: " << v.FatSize() << '\n'
        << "first-root-dir-sector: " << v.FirstRootDirSector() << '\n'
        << "root-dir-sectors: " << v.RootDirSectors() << '\n'
        << "first-data-sector: " << v.FirstDataSector() << '\n'
        << "data-sectors: " << v.DataSectors() << '\n'
        << "cluster-count: " << v.ClusterCount() << '\n'
        << "bytes-per-cluster: " << v.BytesPerCluster() << '\n';
    // On FAT12/16 the bytes at offset 44 belong to the boot code, not to a
    // root cluster field.
    if (v.FatType() == FatTypes::Fat32)
        out << "root-cluster: " << v.RootCluster() << '\n';
}

} // namespace kestrine::cli
