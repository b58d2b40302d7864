// The rows of the directory list: one EntryRow per listed entry, in the
// order the listing sorted them. Every view of lstDir shows this one model.
//
// A row owns its EntryData by value, so clearing the rows releases them and
// no deletion handler (lstDirDeletion) is needed to free them.
#pragma once

#include "volume/EntryRow.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <array>
#include <functional>
#include <vector>

namespace kestrine {

class EntryModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // The list's columns: the caption, then sub-items 0 to 4.
    enum Column : int { ShortName, Name, Size, Cluster, Modified, Condition, ColumnCount };
    // The row's EntryKind, which is also its image index.
    static constexpr int KindRole = Qt::UserRole + 1;

    explicit EntryModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Typing in the list (a search for a start of the shown text) finds a
    // row by its long name as well as by its short one, whichever column
    // has the focus.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                          Qt::MatchFlags flags) const override;

    const EntryRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    const std::vector<EntryRow>& Rows() const { return rows_; }

    // Replaces every row in one model reset: the rows are cleared, `fill`
    // adds the new ones, and the views hear of it once, however many rows
    // there are. Should `fill` raise, the rows it added stay and the reset
    // still ends before the exception goes on.
    void Refill(const std::function<void(std::vector<EntryRow>& rows)>& fill);

    // Puts the rows in the order of `column` (RowOrder.h); the selection
    // and focus follow their rows. The next Refill brings the listing's
    // order back.
    void SortBy(int column, Qt::SortOrder order);

private:
    std::vector<EntryRow> rows_;
    std::array<QIcon, 4> kindIcons_;
    QIcon partlyIcon_; // a Partly overwritten row's, in place of its kind's
};

} // namespace kestrine
