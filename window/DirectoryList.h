// lstDir: the directory list. One EntryModel shown by two views that share
// one selection: a QTreeView for the report style with its six columns, and
// a QListView for the large-icon, small-icon and list styles.
#pragma once

#include "window/EntryModel.h"

#include <QWidget>

class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QStackedLayout;
class QTreeView;

namespace kestrine {

enum class ViewStyle { Icon, SmallIcon, List, Report };

class DirectoryList final : public QWidget {
    Q_OBJECT

public:
    explicit DirectoryList(QWidget* parent = nullptr);

    EntryModel* Model() const { return model_; }
    QItemSelectionModel* Selection() const { return selection_; }

    ViewStyle Style() const { return style_; }
    void SetViewStyle(ViewStyle style);
    // The view that shows the rows in the current style.
    QAbstractItemView* ActiveView() const;
    QTreeView* ReportView() const { return report_; }
    QListView* IconView() const { return icons_; }

    // Gives row 0 the focus mark (the current index) with no row selected.
    void FocusFirstRow();

private:
    EntryModel* model_;
    QItemSelectionModel* selection_;
    QTreeView* report_;
    QListView* icons_;
    QStackedLayout* stack_;
    ViewStyle style_ = ViewStyle::Report;
};

} // namespace kestrine
