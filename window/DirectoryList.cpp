#include "window/DirectoryList.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QStackedLayout>
#include <QStyle>
#include <QTreeView>

namespace kestrine {

namespace {

// The columns' least widths in pixels, and for each the widest text it
// must show whole; where the desktop's font needs more room for that text,
// the column grows to fit it. Long names have no bound and may be cut short.
constexpr struct {
    int width;
    const char* widest;
} kColumns[EntryModel::ColumnCount] = {{110, "HHHHHHHH.HHH"},     {200, ""},
                                       {70, "4194304KB"},         {60, "9999999"},
                                       {110, "00.00.0000 00:00"}, {100, "Recoverable"}};

int columnWidth(const QTreeView& view, int column)
{
    const QFontMetrics metrics = view.fontMetrics();
    const QString widest = QString::fromLatin1(kColumns[column].widest);
    const int icon = column == EntryModel::ShortName ? view.iconSize().width() + 4 : 0;
    const int padding = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) + 8;
    return qMax(kColumns[column].width, metrics.horizontalAdvance(widest) + icon + padding);
}

void commonSettings(QAbstractItemView* view)
{
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFrameShape(QFrame::StyledPanel);
}

} // namespace

DirectoryList::DirectoryList(QWidget* parent)
    : QWidget(parent), model_(new EntryModel(this)), selection_(new QItemSelectionModel(model_, this)),
      report_(new QTreeView(this)), icons_(new QListView(this)), stack_(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("lstDir"));

    report_->setObjectName(QStringLiteral("lstDirReport"));
    report_->setModel(model_);
    report_->setRootIsDecorated(false);
    report_->setItemsExpandable(false);
    report_->setUniformRowHeights(true);
    report_->setAllColumnsShowFocus(true);
    report_->setIconSize(QSize(16, 16));
    report_->header()->setSectionsMovable(false);
    report_->header()->setStretchLastSection(false);
    for (int column = 0; column < EntryModel::ColumnCount; ++column)
        report_->setColumnWidth(column, columnWidth(*report_, column));
    // A click on a header sorts by its column; the arrow shows which way.
    report_->header()->setSectionsClickable(true);
    report_->header()->setSortIndicatorShown(true);
    report_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(report_->header(), &QHeaderView::sortIndicatorChanged, this, &DirectoryList::sortIndicatorChanged);
    commonSettings(report_);

    icons_->setObjectName(QStringLiteral("lstDirIcons"));
    icons_->setModel(model_);
    icons_->setModelColumn(EntryModel::ShortName);
    icons_->setResizeMode(QListView::Adjust); // icons arranged anew as the list resizes
    commonSettings(icons_);

    // setModel gave each view a selection model of its own; both share ours.
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(report_), static_cast<QAbstractItemView*>(icons_)}) {
        QItemSelectionModel* own = view->selectionModel();
        view->setSelectionModel(selection_);
        delete own;
    }

    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(report_), static_cast<QAbstractItemView*>(icons_)}) {
        // Only a double click: Enter reaches the window as a key, and the
        // views' "activated" would act on the focused row, not the selected.
        connect(view, &QAbstractItemView::doubleClicked, this, &DirectoryList::DblClick);
        view->installEventFilter(this);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& pos) { emit ContextPopup(view->viewport()->mapToGlobal(pos)); });
    }
    // A listing that adds no rows reports no change. Every listing comes in
    // its own order, filtered as the last one was.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        sortColumn_ = -1;
        report_->header()->setSortIndicator(-1, Qt::AscendingOrder);
        anyHidden_ = false; // the views show every row after a reset
        applyFilter();
        if (model_->rowCount() > 0)
            emit Change(ItemChange::Rows);
    });
    connect(selection_, &QItemSelectionModel::currentChanged, this, [this] { emit Change(ItemChange::State); });
    connect(selection_, &QItemSelectionModel::selectionChanged, this, [this] { emit Change(ItemChange::State); });

    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(report_);
    stack_->addWidget(icons_);
    SetViewStyle(ViewStyle::Report);
}

void DirectoryList::SetOneNameColumns(bool oneName)
{
    const int shortName = columnWidth(*report_, EntryModel::ShortName);
    const int name = columnWidth(*report_, EntryModel::Name);
    // The Name column keeps a sliver, so that it can still be widened.
    const int sliver = report_->fontMetrics().horizontalAdvance(QStringLiteral("HH"));
    report_->setColumnWidth(EntryModel::ShortName, oneName ? shortName + name - sliver : shortName);
    report_->setColumnWidth(EntryModel::Name, oneName ? sliver : name);
}

void DirectoryList::SetViewStyle(ViewStyle style)
{
    style_ = style;
    // Every cell of the icon styles is wide enough for the widest 8.3
    // caption in the list's font, so no short name is cut.
    const int caption =
        icons_->fontMetrics().horizontalAdvance(QString::fromLatin1(kColumns[EntryModel::ShortName].widest));
    const int line = icons_->fontMetrics().height();
    switch (style) {
    case ViewStyle::Report: break;
    case ViewStyle::Icon:
        icons_->setViewMode(QListView::IconMode);
        icons_->setMovement(QListView::Static);
        icons_->setIconSize(QSize(32, 32));
        icons_->setGridSize(QSize(caption + 12, 32 + 2 * line + 8));
        icons_->setWordWrap(true);
        break;
    case ViewStyle::SmallIcon:
    case ViewStyle::List:
        icons_->setViewMode(QListView::ListMode);
        // Small icons run across in rows, the list down in columns.
        icons_->setFlow(style == ViewStyle::SmallIcon ? QListView::LeftToRight : QListView::TopToBottom);
        icons_->setWrapping(true);
        icons_->setIconSize(QSize(16, 16));
        icons_->setGridSize(QSize(16 + caption + 24, qMax(16, line) + 4));
        icons_->setWordWrap(false);
        break;
    }
    QAbstractItemView* shown = ActiveView();
    const bool hadFocus = stack_->currentWidget() != nullptr && stack_->currentWidget()->hasFocus();
    stack_->setCurrentWidget(shown);
    setFocusProxy(shown);
    if (hadFocus)
        shown->setFocus();
}

QAbstractItemView* DirectoryList::ActiveView() const
{
    if (style_ == ViewStyle::Report)
        return report_;
    return icons_;
}

void DirectoryList::FocusFirstRow()
{
    selection_->clearSelection();
    int row = 0; // row 0, unless the filter hides it
    while (row < model_->rowCount() && !IsShown(row))
        ++row;
    if (row < model_->rowCount())
        selection_->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
}

void DirectoryList::sortIndicatorChanged(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= EntryModel::ColumnCount) {
        sortColumn_ = -1;
        return;
    }
    // A column sorted for the first time goes up, whatever the style offers.
    if (column != sortColumn_ && order != Qt::AscendingOrder) {
        report_->header()->setSortIndicator(column, Qt::AscendingOrder);
        return;
    }
    sortColumn_ = column;
    model_->SortBy(column, order);
}

void DirectoryList::SetFilter(const QString& text)
{
    filter_ = text;
    applyFilter();
    emit ShownChanged();
}

bool DirectoryList::IsShown(int row) const { return !report_->isRowHidden(row, {}); }

void DirectoryList::applyFilter()
{
    if (filter_.isEmpty() && !anyHidden_)
        return;
    anyHidden_ = false;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const EntryRow& entry = model_->Row(row);
        const bool shown = filter_.isEmpty() || entry.Caption == kParentCaption ||
                           QString::fromStdString(entry.ShortText).contains(filter_, Qt::CaseInsensitive) ||
                           QString::fromStdString(entry.NameText()).contains(filter_, Qt::CaseInsensitive);
        report_->setRowHidden(row, {}, !shown);
        icons_->setRowHidden(row, !shown);
        anyHidden_ = anyHidden_ || !shown;
    }
    // Keys and commands act on rows in sight only.
    if (const std::optional<int> selected = SelectedRow(); selected && !IsShown(*selected))
        selection_->clearSelection();
    const QModelIndex focused = selection_->currentIndex();
    if (focused.isValid() && !IsShown(focused.row())) {
        int row = 0;
        while (row < model_->rowCount() && !IsShown(row))
            ++row;
        selection_->setCurrentIndex(row < model_->rowCount() ? model_->index(row, 0) : QModelIndex(),
                                    QItemSelectionModel::NoUpdate);
    }
}

void DirectoryList::SelectFocusedRow()
{
    const QModelIndex focused = selection_->currentIndex();
    if (!selection_->hasSelection() && focused.isValid())
        selection_->select(focused, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void DirectoryList::popupAtSelectedRow(QAbstractItemView* view)
{
    SelectFocusedRow();
    QPoint at(0, 0);
    if (const std::optional<int> row = SelectedRow()) {
        const QRect cell = view->visualRect(model_->index(*row, EntryModel::ShortName));
        at = QPoint(cell.left() + cell.height() / 2, cell.bottom());
    }
    emit ContextPopup(view->viewport()->mapToGlobal(at));
}

std::optional<int> DirectoryList::SelectedRow() const
{
    const QModelIndexList rows = selection_->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return rows.constFirst().row();
}

bool DirectoryList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != report_ && watched != icons_)
        return QWidget::eventFilter(watched, event);
    auto* view = static_cast<QAbstractItemView*>(watched);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
            popupAtSelectedRow(view);
            key->accept();
            return true;
        }
        emit KeyDown(key->key(), key->modifiers());
        break; // the view handles the key as usual
    }
    case QEvent::ContextMenu:
        // The window system may follow the Menu key with a request of its
        // own; the key has opened the menu already.
        if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
            return true;
        break;
    case QEvent::FocusIn: {
        // Reached with Tab, the list marks its focused row as selected, so
        // that Enter, Alt+Enter and the buttons act on it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            SelectFocusedRow();
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrine
