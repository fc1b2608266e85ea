#include "tree_list_view.h"

#include "qt_text.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Cells that are whole numbers (ids, TTL, MX, record counts) sort by value.
class RowItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        bool leftNumber = false, rightNumber = false;
        const qlonglong left = text(column).toLongLong(&leftNumber);
        const qlonglong right = other.text(column).toLongLong(&rightNumber);
        if (leftNumber && rightNumber)
            return left < right;
        return text(column) < other.text(column);
    }
};

PendingEventPump &pendingEventPump() {
    static PendingEventPump pump;
    return pump;
}

} // namespace

void setPendingEventPump(PendingEventPump pump) {
    pendingEventPump() = std::move(pump);
}

TreeListView::TreeListView(QTreeWidget &tree) : m_tree(tree) {
    m_tree.setSortingEnabled(false);
    QHeaderView *header = m_tree.header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    QObject::connect(header, &QHeaderView::sectionClicked, &m_tree, [this](int column) { sortByColumn(column); });
}

TreeListView::~TreeListView() {
    dropPending();
}

void TreeListView::dropPending() {
    for (QTreeWidgetItem *item : m_pending)
        delete item;
    m_pending.clear();
}

void TreeListView::clear() {
    dropPending();
    m_sortColumn = -1;
    m_tree.header()->setSortIndicatorShown(false);
    m_tree.clear();
    // Laid out now rather than on the view's next timer, so that one pass of the pending events
    // already paints the empty list.
    m_tree.doItemsLayout();
}

void TreeListView::append_row(std::vector<std::string> cells) {
    auto *item = new RowItem;
    for (size_t i = 0; i < cells.size(); ++i)
        item->setText(static_cast<int>(i), qtText(cells[i]));
    m_pending.push_back(item);
}

int TreeListView::insert_row(int position, std::string first_cell) {
    auto *item = new RowItem;
    // The last column first: the item sizes its cells once, not once per later column.
    if (const int last = m_tree.columnCount() - 1; last > 0)
        item->setText(last, QString());
    item->setText(0, qtText(first_cell));
    const size_t at = std::min(static_cast<size_t>(std::max(position, 0)), m_pending.size());
    m_pending.insert(m_pending.begin() + static_cast<std::ptrdiff_t>(at), item);
    return static_cast<int>(at);
}

void TreeListView::set_cell(int row, int column, std::string text) {
    if (row >= 0 && static_cast<size_t>(row) < m_pending.size())
        m_pending[static_cast<size_t>(row)]->setText(column, qtText(text));
    else if (QTreeWidgetItem *item = m_tree.topLevelItem(row))
        item->setText(column, qtText(text));
}

void TreeListView::process_pending_events() {
    constexpr QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeUserInputEvents;
    if (pendingEventPump())
        pendingEventPump()(flags);
    else
        QCoreApplication::processEvents(flags);
}

void TreeListView::end_fill() {
    if (m_pending.empty())
        return;
    QList<QTreeWidgetItem *> rows(m_pending.begin(), m_pending.end());
    m_pending.clear();
    m_tree.addTopLevelItems(rows);
}

int TreeListView::selectedRow() const {
    const QList<QTreeWidgetItem *> selected = m_tree.selectedItems();
    return selected.isEmpty() ? -1 : m_tree.indexOfTopLevelItem(selected.first());
}

QString TreeListView::cell(int row, int column) const {
    const QTreeWidgetItem *item = m_tree.topLevelItem(row);
    return item ? item->text(column) : QString();
}

int TreeListView::rowCount() const {
    return m_tree.topLevelItemCount();
}

void TreeListView::sortByColumn(int column) {
    // The header flips its own indicator on a click once it shows one; the order is kept here.
    m_sortOrder =
        m_sortColumn == column && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_sortColumn = column;
    QHeaderView *header = m_tree.header();
    header->setSortIndicator(column, m_sortOrder);
    header->setSortIndicatorShown(true);
    m_tree.sortItems(column, m_sortOrder);
}
