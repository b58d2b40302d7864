#include "window/RowOrder.h"

#include "window/EntryModel.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace kestrine {

namespace {

int compareText(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
}

template <class T>
int compareNumbers(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// A FAT date's bits run year, month, day from the top, a time's hour,
// minute, second: the date above the time orders them as times.
std::uint32_t modifiedKey(const EntryRow& row)
{
    return (std::uint32_t{row.Times.ModifiedDate} << 16) | row.Times.ModifiedTime;
}

// Directories have no size: they come before every file, as the empty
// Size column shows.
// An exFAT size above 2^63 comes from damage and sorts with the largest.
std::int64_t sizeKey(const EntryRow& row)
{
    return IsDirectoryKind(row.Kind) ? -1
                                     : static_cast<std::int64_t>(std::min<std::uint64_t>(row.Data.Size, INT64_MAX));
}

int compareBy(int column, const EntryRow& a, const EntryRow& b)
{
    switch (column) {
    case EntryModel::ShortName: return compareText(a.ShortText, b.ShortText);
    case EntryModel::Name: return compareText(a.NameText(), b.NameText());
    case EntryModel::Size: return compareNumbers(sizeKey(a), sizeKey(b));
    case EntryModel::Cluster: return compareNumbers(a.Data.FirstCluster, b.Data.FirstCluster);
    case EntryModel::Modified: return compareNumbers(modifiedKey(a), modifiedKey(b));
    case EntryModel::Condition: return compareText(a.Condition, b.Condition);
    default: return 0;
    }
}

} // namespace

std::vector<int> SortedOrder(const std::vector<EntryRow>& rows, int column, Qt::SortOrder order)
{
    std::vector<int> places(rows.size());
    std::iota(places.begin(), places.end(), 0);
    auto first = places.begin();
    if (!rows.empty() && rows.front().Caption == kParentCaption)
        ++first;
    const int sign = order == Qt::AscendingOrder ? 1 : -1;
    std::stable_sort(first, places.end(), [&](int a, int b) {
        return sign * compareBy(column, rows[static_cast<std::size_t>(a)], rows[static_cast<std::size_t>(b)]) < 0;
    });
    return places;
}

} // namespace kestrine
