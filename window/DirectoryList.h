// lstDir: the directory list. One EntryModel shown by two views that share
// one selection: a QTreeView for the report style with its six columns, and
// a QListView for the large-icon, small-icon and list styles.
//
// It reports what the window handles, whichever view shows the rows: a
// double click, a key going down, a change of its rows or of a row's state
// (selected, focused), and a request for the context menu.
#pragma once

#include "window/EntryModel.h"

#include <QString>
#include <QWidget>

#include <optional>

class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QStackedLayout;
class QTreeView;

namespace kestrine {

enum class ViewStyle { Icon, SmallIcon, List, Report };

// What changed in the list: its rows (a listing that added some), or the
// state of a row (the selection or the focus mark).
enum class ItemChange { Rows, State };

class DirectoryList final : public QWidget {
    Q_OBJECT

public:
    explicit DirectoryList(QWidget* parent = nullptr);

    EntryModel* Model() const { return model_; }
    QItemSelectionModel* Selection() const { return selection_; }

    ViewStyle Style() const { return style_; }
    void SetViewStyle(ViewStyle style);
    // An exFAT volume has one name per entry, shown in the Short Name
    // column, and none in the Name column: the first takes the room of
    // both. False puts back FAT's widths.
    void SetOneNameColumns(bool oneName);
    // The view that shows the rows in the current style.
    QAbstractItemView* ActiveView() const;
    QTreeView* ReportView() const { return report_; }
    QListView* IconView() const { return icons_; }

    // Gives row 0 the focus mark (the current index) with no row selected;
    // the first row shown, when the filter hides row 0.
    void FocusFirstRow();

    // Shows only the rows whose short or long name holds `text`, without
    // regard to case (and the parent row); an empty text shows every row.
    // A selected row that goes out of sight is no longer selected. Every
    // listing is filtered by the text last set.
    void SetFilter(const QString& text);
    bool IsShown(int row) const;

    // Selects the row with the focus mark when none is selected, so that
    // the keys act on the row the user sees marked.
    void SelectFocusedRow();

    // The selected row; the list allows one at a time.
    std::optional<int> SelectedRow() const;

signals:
    void DblClick();
    // Sent before the view handles the key, which it then does as usual.
    void KeyDown(int key, Qt::KeyboardModifiers shift);
    void Change(ItemChange change);
    // The filter changed which rows are shown.
    void ShownChanged();
    // The context menu is asked for at this place on the screen: by the
    // mouse, or by the Menu key or Shift+F10 below the selected row.
    void ContextPopup(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The context menu asked for from the keyboard, at the selected row.
    void popupAtSelectedRow(QAbstractItemView* view);
    // Hides the rows the filter leaves out, in both views.
    void applyFilter();
    // A click on a column header: the rows in that column's order, the
    // first click ascending, the next one the other way.
    void sortIndicatorChanged(int column, Qt::SortOrder order);

    EntryModel* model_;
    QItemSelectionModel* selection_;
    QTreeView* report_;
    QListView* icons_;
    QStackedLayout* stack_;
    ViewStyle style_ = ViewStyle::Report;
    QString filter_;
    bool anyHidden_ = false;
    // The column the rows are sorted by; -1 in the listing's order.
    int sortColumn_ = -1;
};

} // namespace kestrine
