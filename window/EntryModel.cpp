/*
 * Holds the rows of one listing and serves them to Qt views as a read-only table. Refill replaces
 * the rows inside a model reset, which drops the views' indexes; SortBy reorders the same rows
 * inside a layout change, which carries those indexes along. Between the two, data and match read
 * the rows in their current order, so a row number is good only until the next refill or sort.
 */
#include "window/EntryModel.h"

#include "window/Images.h"
#include "window/RowOrder.h"
#include "window/RowToolTip.h"
#include "window/Texts.h"

namespace kestrine {

namespace {

// Indexed by section in headerData, so the captions must stand in the order of the model's column
// numbers.
const char* const kColumnCaptions[EntryModel::ColumnCount] = {"Short Name", "Name",     "Size",
                                                              "Cluster",    "Modified", "Condition"};

// Sizes and clusters are numbers, read down their last digits.
bool rightAligned(int column) { return column == EntryModel::Size || column == EntryModel::Cluster; }

} // namespace

EntryModel::EntryModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The kinds serve as array indexes here and in data, so they must run without a gap from kFile
    // to kDeletedDirectory.
    for (int kind = kFile; kind <= kDeletedDirectory; ++kind)
        kindIcons_[static_cast<std::size_t>(kind)] = Images().KindIcon(static_cast<EntryKind>(kind));
    partlyIcon_ = Images().partlyOverwrittenIcon;
}

int EntryModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EntryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant EntryModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const EntryRow& row = Row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ShortName: return QString::fromStdString(row.ShortText);
        case Name: return QString::fromStdString(row.NameText());
        case Size: return Latin1Text(row.SizeText);
        case Cluster: return Latin1Text(row.ClusterText);
        case Modified: return Latin1Text(row.Modified);
        case Condition:
            return row.HasCondition() ? QVariant(Latin1Text(row.Condition))
                                      : QVariant(); // live rows have no sub-item 4
        default: return {};
        }
    case Qt::DecorationRole:
        if (index.column() != ShortName)
            return {};
        // The condition goes before the kind: a partly overwritten entry gets its own icon
        // whatever its kind.
        return row.Condition == kPartlyOverwritten ? QVariant(partlyIcon_)
                                                   : QVariant(kindIcons_[static_cast<std::size_t>(row.Kind)]);
    case Qt::TextAlignmentRole:
        return rightAligned(index.column()) ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::ToolTipRole: return RowToolTip(row); // the same tip on every column and in every view
    case KindRole: return static_cast<int>(row.Kind);
    default: return {};
    }
}

QVariant EntryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kColumnCaptions[section]);
    if (role == Qt::TextAlignmentRole)
        return rightAligned(section) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                     : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags EntryModel::flags(const QModelIndex& index) const
{
    // Read-only: a caption cannot be edited.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

// Qt's item views call this when the user types to find a row. A prefix search on the displayed
// text tries both names of each row, so typing finds a long name even from the short name column;
// other searches go to the base class.
QModelIndexList EntryModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                  Qt::MatchFlags flags) const
{
    if (role != Qt::DisplayRole || !start.isValid() || start.parent().isValid() ||
        (flags & Qt::MatchTypeMask) != Qt::MatchStartsWith)
        return QAbstractTableModel::match(start, role, value, hits, flags);
    const QString text = value.toString();
    const Qt::CaseSensitivity cs = flags.testFlag(Qt::MatchCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int rows = rowCount();
    // With 10 rows and a start at row 7, wrapping looks at 7, 8, 9 and then 0 to 6; without it
    // only the 3 rows from 7 to 9 are looked at.
    const int looks = flags.testFlag(Qt::MatchWrap) ? rows : rows - start.row();
    QModelIndexList found;
    // A negative hits means no limit.
    for (int i = 0; i < looks && (hits < 0 || found.size() < hits); ++i) {
        const int row = (start.row() + i) % rows;
        const EntryRow& entry = Row(row);
        if (QString::fromStdString(entry.ShortText).startsWith(text, cs) ||
            QString::fromStdString(entry.NameText()).startsWith(text, cs))
            found << index(row, start.column());
    }
    return found;
}

void EntryModel::Refill(const std::function<void(std::vector<EntryRow>& rows)>& fill)
{
    // Ends the reset from a destructor, so that it is also ended when fill throws; the views then
    // show whatever rows fill had added by that time.
    struct EndReset {
        EntryModel* model;
        ~EndReset() { model->endResetModel(); }
    };
    beginResetModel();
    const EndReset end{this};
    rows_.clear();
    fill(rows_);
}

void EntryModel::SortBy(int column, Qt::SortOrder order)
{
    // Must go out before any row moves: views and selection models use it to save their places as
    // persistent indexes, which are remapped below.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // places gives the old row for each new place, and placeOf the reverse. With places {2, 0, 1},
    // old row 2 comes first and placeOf becomes {1, 2, 0}, so an index on old row 2 moves to row
    // 0.
    const std::vector<int> places = SortedOrder(rows_, column, order);
    std::vector<EntryRow> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> placeOf(rows_.size());
    for (std::size_t place = 0; place < places.size(); ++place) {
        // The row is moved out, so places must name each old row exactly once.
        sorted.push_back(std::move(rows_[static_cast<std::size_t>(places[place])]));
        placeOf[static_cast<std::size_t>(places[place])] = static_cast<int>(place);
    }
    rows_ = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    // Only the row changes; each index keeps its column, and with it the selection and focus stay
    // on the same entry.
    for (const QModelIndex& index : before)
        after << index.sibling(placeOf[static_cast<std::size_t>(index.row())], index.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace kestrine
