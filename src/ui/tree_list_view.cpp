#include "ui/tree_list_view.h"

#include "ui/qt_text.h"
#include "ui/shown_text.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QItemSelection>
#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QThread>
#include <QThreadPool>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>

namespace {

// The UTF-8 of a cell into out; most DNS texts are ASCII, which needs no conversion object.
void assignUtf8(std::string &out, QStringView text) {
    out.clear();
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            const QByteArray bytes = text.toUtf8();
            out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
            return;
        }
        out.push_back(static_cast<char>(c.unicode()));
    }
}

// A cell's place in a sort: whole numbers (ids, TTL, MX, record counts) by value, before texts.
struct SortKey {
    qlonglong number = 0;
    QStringView text;
    uint32_t position = 0;
    bool isText = false;
};

bool keyLess(const SortKey &a, const SortKey &b) {
    if (a.isText != b.isText)
        return b.isText;
    return a.isText ? a.text < b.text : a.number < b.number;
}

// A row's cells back to back in one string of the item, with where each ends: no variant per
// cell and one allocation for the row's text. A 100,000-record zone makes and keeps this many
// items, so their weight counts.
class RowItem : public QTreeWidgetItem {
public:
    static constexpr int held_columns = 8;

    RowItem() : QTreeWidgetItem(UserType) {}

    // The view shows a cell's text with its controls escaped; the edit role is the text itself.
    QVariant data(int column, int role) const override {
        if (isText(role) && column >= 0 && column < held_columns)
            return role == Qt::DisplayRole ? shownText(cellView(column)) : cellView(column).toString();
        return QTreeWidgetItem::data(column, role);
    }
    void setData(int column, int role, const QVariant &value) override {
        if (!isText(role) || column < 0 || column >= held_columns) {
            QTreeWidgetItem::setData(column, role, value);
            return;
        }
        setCell(column, value.toString());
        emitDataChanged();
    }
    void setCell(int column, const QString &text) {
        if (column < 0 || column >= held_columns) {
            setText(column, text);
            return;
        }
        const auto at = static_cast<size_t>(column);
        const qsizetype start = cellStart(at);
        const qsizetype grown = text.size() - (m_ends[at] - start);
        m_text.replace(start, m_ends[at] - start, text);
        for (size_t i = at; i < m_ends.size(); ++i)
            m_ends[i] = static_cast<uint32_t>(m_ends[i] + grown);
    }
    QStringView cellView(int column) const {
        if (column < 0 || column >= held_columns)
            return {};
        const auto at = static_cast<size_t>(column);
        return QStringView(m_text).mid(cellStart(at), m_ends[at] - cellStart(at));
    }

private:
    static bool isText(int role) { return role == Qt::DisplayRole || role == Qt::EditRole; }
    qsizetype cellStart(size_t at) const { return at == 0 ? 0 : m_ends[at - 1]; }

    QString m_text;
    std::array<uint32_t, held_columns> m_ends{};
};

// The sort arrow beside the header's text, in the padding after it, rather than over its last
// characters: a section of its stated width ("MX优先级" in 66 px) still shows its whole text while
// it sorts. Where the padding is too narrow for an arrow, the text gives up the room and is
// elided.
class HeaderArrowStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
        const auto *header = qstyleoption_cast<const QStyleOptionHeaderV2 *>(option);
        if (element != CE_Header || !header || header->sortIndicator == QStyleOptionHeader::None ||
            !(option->state & State_Horizontal)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const int margin = pixelMetric(PM_HeaderMargin, option, widget);
        const QRect section = option->rect;
        const int textEnd = section.x() + margin + header->fontMetrics.horizontalAdvance(header->text);
        int size = std::min(max_arrow, section.right() - margin / 2 - textEnd);
        QStyleOptionHeaderV2 label = *header;
        label.sortIndicator = QStyleOptionHeader::None;
        label.rect = section.adjusted(margin, 0, -margin, 0);
        if (size < min_arrow) {
            size = max_arrow;
            label.rect.setRight(section.right() - margin / 2 - size - 1);
        }
        proxy()->drawControl(CE_HeaderSection, header, painter, widget);
        proxy()->drawControl(CE_HeaderLabel, &label, painter, widget);
        QStyleOptionHeader arrow = *header;
        arrow.rect = QRect(section.right() - margin / 2 - size, section.center().y() - size / 2, size, size);
        proxy()->drawPrimitive(PE_IndicatorHeaderArrow, &arrow, painter, widget);
    }

private:
    static constexpr int min_arrow = 5;
    static constexpr int max_arrow = 7;
};

// Every row of a TreeListView is a RowItem.
QStringView cellOf(const QTreeWidgetItem *item, int column) {
    return static_cast<const RowItem *>(item)->cellView(column);
}

// Runs step(begin, end) over [0, count) in slices, letting the windows paint between them (user
// input waits), so that no slice holds the GUI thread for long at 200,000 rows.
void inSlices(size_t count, const std::function<void(size_t begin, size_t end)> &step, size_t slice = 40000) {
    for (size_t begin = 0; begin < count; begin += slice) {
        if (begin > 0)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        step(begin, std::min(count, begin + slice));
    }
}

// Handing the tree 200,000 rows in one call takes most of a frame's budget; more are handed over
// in parts.
constexpr size_t rows_added_at_once = 100000;

// Adds rows after those of tree; in halves at 200,000 rows, the first laid out and painted before
// the second.
void addInParts(QTreeWidget &tree, QTreeWidgetItem *const *rows, size_t count,
                const std::function<void()> &afterFirst = {}) {
    inSlices(
        count,
        [&](size_t begin, size_t end) {
            tree.addTopLevelItems(QList<QTreeWidgetItem *>(rows + begin, rows + end));
            if (begin == 0 && afterFirst)
                afterFirst();
        },
        rows_added_at_once);
}

// Rows out of every view. Freeing 200,000 of them takes longer than a frame, so many go on a pool
// thread; nothing else holds them.
void freeRows(std::vector<QTreeWidgetItem *> rows) {
    constexpr size_t freed_here = 10000;
    if (rows.size() <= freed_here) {
        for (QTreeWidgetItem *item : rows)
            delete item;
        return;
    }
    QThreadPool::globalInstance()->start([rows = std::move(rows)] {
        for (QTreeWidgetItem *item : rows)
            delete item;
    });
}

} // namespace

void runOffGuiThread(const std::function<void()> &work) {
    const std::unique_ptr<QThread> worker(QThread::create(work));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
}

void replaceTopLevelRows(QTreeWidget &tree, const QList<QTreeWidgetItem *> &rows,
                         const std::function<void()> &afterFirst) {
    const QList<QTreeWidgetItem *> held = tree.invisibleRootItem()->takeChildren();
    freeRows({held.begin(), held.end()});
    // Taking many rows out costs most of a frame: the empty list is painted before the new rows go in.
    if (!rows.isEmpty() && static_cast<size_t>(held.size()) >= rows_added_at_once)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    addInParts(tree, rows.data(), static_cast<size_t>(rows.size()), afterFirst);
    if (rows.isEmpty() && afterFirst)
        afterFirst();
}

DetachedRows::~DetachedRows() {
    clear();
}

void DetachedRows::clear() {
    for (QTreeWidgetItem *item : m_items)
        delete item;
    m_items.clear();
}

void DetachedRows::append_row(std::vector<std::string> cells) {
    auto *item = new RowItem;
    for (size_t i = 0; i < cells.size(); ++i)
        item->setCell(static_cast<int>(i), qtText(cells[i]));
    m_items.push_back(item);
}

int DetachedRows::insert_row(int position, std::string first_cell) {
    auto *item = new RowItem;
    item->setCell(0, qtText(first_cell));
    const size_t at = std::min(static_cast<size_t>(std::max(position, 0)), m_items.size());
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), item);
    return static_cast<int>(at);
}

void DetachedRows::set_cell(int row, int column, std::string text) {
    if (row >= 0 && static_cast<size_t>(row) < m_items.size())
        static_cast<RowItem *>(m_items[static_cast<size_t>(row)])->setCell(column, qtText(text));
}

std::deque<QTreeWidgetItem *> DetachedRows::take() {
    return std::exchange(m_items, {});
}

TreeListView::TreeListView(QTreeWidget &tree) : m_tree(tree) {
    // QTreeWidget mirrors each selection change of its own selection model into its items' flags,
    // index by index: selecting or clearing 200,000 rows of 8 cells that way takes more than a
    // frame. Here the selection is read from the model only, so the tree gets one that no such
    // mirror listens to.
    QItemSelectionModel *mirrored = m_tree.selectionModel();
    m_tree.setSelectionModel(new QItemSelectionModel(m_tree.model(), &m_tree));
    delete mirrored;
    // The header asks row by row whether a whole column is selected, to draw each section after a
    // selection change: a frame's time at 200,000 selected rows. It gets a selection of its own,
    // always empty.
    m_tree.header()->setSelectionModel(new QItemSelectionModel(m_tree.model(), m_tree.header()));
    m_tree.setSortingEnabled(false);
    QHeaderView *header = m_tree.header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    auto *arrowStyle = new HeaderArrowStyle;
    arrowStyle->setParent(header);
    header->setStyle(arrowStyle);
    QObject::connect(header, &QHeaderView::sectionClicked, &m_tree, [this](int column) { sortByColumn(column); });
}

TreeListView::~TreeListView() {
    // Here and now: the window's memory is given back once it has closed.
    m_keptIds.clear();
    m_tree.invisibleRootItem()->takeChildren();
    for (const std::vector<QTreeWidgetItem *> *rows : {&m_rows, &m_retired})
        for (QTreeWidgetItem *item : *rows)
            delete item;
}

void TreeListView::dropRows() {
    // Out of the tree first: deleting a row that is no longer in it notifies no view. Without a
    // selection the tree has less to follow as they go.
    m_tree.selectionModel()->clear();
    m_tree.invisibleRootItem()->takeChildren();
    // The ids kept for the next fill are views into these rows: they live until that fill.
    if (m_keptIds.isEmpty())
        freeRows(std::exchange(m_rows, {}));
    else
        m_retired = std::exchange(m_rows, {});
    m_order = {};
    m_shown = {};
    m_shownPositions = {};
    m_index.clear();
    m_indexBuilt = false;
}

void TreeListView::clear() {
    QSet<QStringView> kept;
    if (m_keepSelection) {
        const QList<int> rows = selectedRows();
        kept.reserve(rows.size());
        inSlices(static_cast<size_t>(rows.size()), [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                kept.insert(cellOf(m_shown[static_cast<size_t>(rows[static_cast<qsizetype>(i)])], 0));
        });
    }
    // The ids of an earlier clear that no fill followed view rows no longer needed.
    m_keptIds = std::move(kept);
    freeRows(std::exchange(m_retired, {}));
    m_pending.clear();
    dropRows();
    m_sortColumn = -1;
    m_tree.header()->setSortIndicatorShown(false);
    m_tree.clear();
    // Laid out now rather than on the view's next timer, so that one pass of the pending events
    // already paints the empty list.
    m_tree.doItemsLayout();
    notifyShown();
}

void TreeListView::append_row(std::vector<std::string> cells) {
    m_pending.append_row(std::move(cells));
}

int TreeListView::insert_row(int position, std::string first_cell) {
    return m_pending.insert_row(position, std::move(first_cell));
}

void TreeListView::set_cell(int row, int column, std::string text) {
    if (row >= 0 && static_cast<size_t>(row) < m_pending.size()) {
        m_pending.set_cell(row, column, std::move(text));
    } else if (QTreeWidgetItem *item = m_tree.topLevelItem(row)) {
        item->setText(column, qtText(text));
        m_indexBuilt = false;
    }
}

void TreeListView::process_pending_events() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TreeListView::show(DetachedRows &rows) {
    finishFill(rows.take());
}

void TreeListView::end_fill() {
    finishFill(m_pending.take());
}

void TreeListView::finishFill(const std::deque<QTreeWidgetItem *> &filled) {
    const QSet<QStringView> keptIds = std::exchange(m_keptIds, {});
    const std::vector<QTreeWidgetItem *> retired = std::exchange(m_retired, {});
    selectKept(filled, keptIds);
    freeRows(retired);
}

void TreeListView::selectKept(const std::deque<QTreeWidgetItem *> &filled, const QSet<QStringView> &keptIds) {
    if (filled.empty()) {
        notifyShown();
        return;
    }
    const size_t before = m_rows.size();
    m_rows.insert(m_rows.end(), filled.begin(), filled.end());
    m_order.resize(m_rows.size());
    std::iota(m_order.begin() + static_cast<std::ptrdiff_t>(before), m_order.end(), static_cast<uint32_t>(before));
    m_indexBuilt = false;
    showRows();
    if (keptIds.isEmpty())
        return;
    std::vector<uint8_t> again(m_rows.size());
    int first = -1;
    // The view lays out and paints the new rows first, in a turn of its own (the empty first
    // slice).
    const size_t slice = 40000;
    inSlices(
        m_shownPositions.size() + slice,
        [&](size_t begin, size_t end) {
            for (size_t i = std::max(begin, slice); i < end; ++i) {
                const uint32_t position = m_shownPositions[i - slice];
                if (!keptIds.contains(cellOf(m_rows[position], 0)))
                    continue;
                again[position] = 1;
                if (first < 0)
                    first = static_cast<int>(position);
            }
        },
        slice);
    selectPositions(again, first, true);
}

void TreeListView::setFindColumns(std::vector<int> columns, int typeColumn) {
    m_findColumns = std::move(columns);
    m_typeColumn = typeColumn;
    m_indexBuilt = false;
}

void TreeListView::setFilter(const QString &text, const QString &type) {
    m_findText = text;
    m_findType = m_typeColumn >= 0 ? type : QString();
    showRows();
}

void TreeListView::prepareFind() {
    if (!m_indexBuilt)
        buildIndex();
}

void TreeListView::buildIndex() {
    m_index.clear();
    std::string utf8;
    inSlices(m_rows.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            for (const int column : m_findColumns) {
                assignUtf8(utf8, cellOf(m_rows[i], column));
                m_index.add_cell(utf8);
            }
            m_index.end_row();
        }
    });
    m_indexBuilt = true;
}

void TreeListView::showRows() {
    const bool byText = !m_findText.isEmpty();
    const bool byType = !m_findType.isEmpty();
    if (byText) {
        if (!m_indexBuilt)
            buildIndex();
        m_index.find(utf8Text(m_findText), m_matches);
    }
    std::vector<uint32_t> shown;
    shown.reserve(m_order.size());
    for (const uint32_t position : m_order) {
        if ((byText && !m_matches[position]) || (byType && cellOf(m_rows[position], m_typeColumn) != m_findType))
            continue;
        shown.push_back(position);
    }
    if (shown == m_shownPositions && m_tree.topLevelItemCount() == static_cast<int>(shown.size())) {
        notifyShown();
        return;
    }

    // The selection and the current row by their place in the fill, one flag a row: sets of
    // 200,000 items cost more than a frame.
    std::vector<uint8_t> selected(m_rows.size());
    bool anySelected = false;
    for (const int row : selectedRows()) {
        selected[m_shownPositions[static_cast<size_t>(row)]] = 1;
        anySelected = true;
    }
    const int currentRow = m_tree.currentIndex().row();
    const int current = currentRow >= 0 && static_cast<size_t>(currentRow) < m_shownPositions.size()
                            ? static_cast<int>(m_shownPositions[static_cast<size_t>(currentRow)])
                            : -1;

    m_tree.invisibleRootItem()->takeChildren();
    m_shownPositions = std::move(shown);
    m_shown.clear();
    m_shown.reserve(m_shownPositions.size());
    for (const uint32_t position : m_shownPositions)
        m_shown.push_back(m_rows[position]);
    addInParts(m_tree, m_shown.data(), m_shown.size());
    if (anySelected || current >= 0)
        selectPositions(selected, current, false);
    notifyShown();
}

void TreeListView::notifyShown() {
    if (m_shownChanged)
        m_shownChanged();
}

void TreeListView::selectPositions(const std::vector<uint8_t> &selected, int current, bool scroll) {
    QAbstractItemModel *model = m_tree.model();
    const int lastColumn = m_tree.columnCount() - 1;
    QItemSelection selection;
    int runStart = -1;
    int currentRow = -1;
    int firstRow = -1;
    const int count = static_cast<int>(m_shown.size());
    for (int row = 0; row <= count; ++row) {
        const int position = row < count ? static_cast<int>(m_shownPositions[static_cast<size_t>(row)]) : -1;
        if (position >= 0 && position == current)
            currentRow = row;
        if (position >= 0 && selected[static_cast<size_t>(position)]) {
            if (runStart < 0)
                runStart = row;
            if (firstRow < 0)
                firstRow = row;
            continue;
        }
        if (runStart >= 0)
            selection.select(model->index(runStart, 0), model->index(row - 1, lastColumn));
        runStart = -1;
    }
    QItemSelectionModel *selectionModel = m_tree.selectionModel();
    if (currentRow >= 0)
        selectionModel->setCurrentIndex(model->index(currentRow, 0), QItemSelectionModel::NoUpdate);
    selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    if (scroll && currentRow >= 0)
        m_tree.scrollToItem(m_shown[static_cast<size_t>(currentRow)]);
    else if (scroll && firstRow >= 0)
        m_tree.scrollToItem(m_shown[static_cast<size_t>(firstRow)]);
}

int TreeListView::selectedRow() const {
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

QList<int> TreeListView::selectedRows() const {
    // From the selection's ranges: asking the model row by row whether every column is selected
    // takes seconds at 200,000 rows. Rows are selected whole.
    const int count = rowCount();
    std::vector<uint8_t> selected(static_cast<size_t>(count));
    for (const QItemSelectionRange &range : m_tree.selectionModel()->selection())
        if (!range.parent().isValid())
            for (int row = std::max(range.top(), 0); row <= range.bottom() && row < count; ++row)
                selected[static_cast<size_t>(row)] = 1;
    QList<int> rows;
    for (int row = 0; row < count; ++row)
        if (selected[static_cast<size_t>(row)])
            rows << row;
    return rows;
}

QString TreeListView::selectedText() const {
    QString text;
    const int columns = m_tree.columnCount();
    const QList<int> rows = selectedRows();
    inSlices(static_cast<size_t>(rows.size()), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (i > 0)
                text += QLatin1Char('\n');
            const QTreeWidgetItem *item = m_shown[static_cast<size_t>(rows[static_cast<qsizetype>(i)])];
            for (int column = 0; column < columns; ++column) {
                if (column > 0)
                    text += QLatin1Char('\t');
                text += cellOf(item, column);
            }
        }
    });
    return text;
}

QString TreeListView::cell(int row, int column) const {
    const QTreeWidgetItem *item = m_tree.topLevelItem(row);
    return item ? item->data(column, Qt::EditRole).toString() : QString();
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

    // Each row's key once, then a sort of the keys: no item comparison copies cell texts.
    std::vector<SortKey> keys(m_order.size());
    for (size_t i = 0; i < m_order.size(); ++i) {
        SortKey &key = keys[i];
        key.position = m_order[i];
        key.text = cellOf(m_rows[key.position], column);
        bool number = false;
        key.number = key.text.toLongLong(&number);
        key.isText = !number;
    }
    if (m_sortOrder == Qt::AscendingOrder)
        std::stable_sort(keys.begin(), keys.end(), keyLess);
    else
        std::stable_sort(keys.begin(), keys.end(), [](const SortKey &a, const SortKey &b) { return keyLess(b, a); });
    for (size_t i = 0; i < keys.size(); ++i)
        m_order[i] = keys[i].position;
    showRows();
    if (QTreeWidgetItem *current = m_tree.currentItem())
        m_tree.scrollToItem(current);
}
