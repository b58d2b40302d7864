#include "cli/InfoCommand.h"

#include "cli/ListingFields.h"
#include "volume/TextEncoding.h"

#include <cstdio>

namespace kestrine::cli {

namespace {

// exFAT's boot region has none of FAT's reserved sectors, root entries or
// FAT size: it names where the FAT and the cluster heap start, in sectors
// from the volume's start, and carries a serial number, a revision and
// (in the root directory) a label of its own.
void printExfatInfo(const FAT& v, std::ostream& out)
{
    const ExfatGeometry& g = v.Exfat();
    // The serial number as Windows shows a volume's, the revision as
    // major.minor (the high byte and the low byte).
    char serial[10];
    std::snprintf(serial, sizeof serial, "%04X-%04X", static_cast<unsigned>(g.SerialNumber >> 16),
                  static_cast<unsigned>(g.SerialNumber & 0xFFFF));
    char revision[8];
    std::snprintf(revision, sizeof revision, "%u.%02u", static_cast<unsigned>(g.Revision >> 8),
                  static_cast<unsigned>(g.Revision & 0xFF));
    out << "fat-type: " << FatTypeName(v.FatType()) << '\n'
        << "bytes-per-sector: " << g.BytesPerSector << '\n'
        << "sectors-per-cluster: " << g.SectorsPerCluster << '\n'
        << "bytes-per-cluster: " << v.BytesPerCluster() << '\n'
        << "volume-length: " << g.VolumeLength << '\n'
        << "fat-offset: " << g.FatOffset << '\n'
        << "fat-length: " << g.FatLength << '\n'
        << "number-of-fats: " << unsigned{g.NumberOfFats} << '\n'
        << "cluster-heap-offset: " << g.ClusterHeapOffset << '\n'
        << "cluster-count: " << g.ClusterCount << '\n'
        << "root-cluster: " << g.RootCluster << '\n'
        << "serial-number: " << serial << '\n'
        << "revision: " << revision
        << '\n'
        // The label comes from the volume: control characters escaped as
        // the listing escapes names.
        << "label: " << EscapeField(Utf16ToUtf8(v.ExfatLabel())) << '\n';
}

} // namespace

void PrintVolumeInfo(const FAT& v, std::ostream& out)
{
    if (v.IsExfat()) {
        printExfatInfo(v, out);
        return;
    }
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
