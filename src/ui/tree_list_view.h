#pragma once
// The core's list interface over a QTreeWidget, with the find filter and the header sort.
//
// The record list puts every row at position 1, which costs a move of all later rows in the
// tree; the rows are therefore gathered as items of no view and handed to the tree in one go when
// the fill ends. Such items touch no widget, so a fill can run on the exchange's worker thread
// (DetachedRows) and be shown afterwards.
// Every row of the last fill stays owned here; the tree holds only the rows the filter lets
// through, in the shown order. Filtering and sorting hand the tree a new set of rows in one go,
// which is far cheaper at 100,000 rows than hiding rows or sorting through item comparisons.
// A header click sorts the rows; every fill shows the order the core gave again.

#include "api/record_match.h"
#include "api/row_sink.h"

#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// Runs work on a thread of its own and returns once it has ended, the windows painting meanwhile
// (user input waits until then). For work that touches no widget, such as making rows of no view.
void runOffGuiThread(const std::function<void()> &work);

// Gives tree rows (of no view) in place of those it holds, in parts with the windows painting
// between them (none when there are no new rows, as in a window's destructor); the rows it held are
// freed, most of them off the GUI thread. afterFirst runs once
// the first part is in (or at once when there are no rows): what measures the first rows, such as
// fitting the columns, then lays out only that part.
void replaceTopLevelRows(QTreeWidget &tree, const QList<QTreeWidgetItem *> &rows,
                         const std::function<void()> &afterFirst = {});

// Rows as items that belong to no view yet: filled on any thread, then shown by TreeListView.
class DetachedRows : public vexora::RowSink {
public:
    DetachedRows() = default;
    ~DetachedRows() override;
    DetachedRows(const DetachedRows &) = delete;
    DetachedRows &operator=(const DetachedRows &) = delete;

    void clear() override;
    void append_row(std::vector<std::string> cells) override;
    int insert_row(int position, std::string first_cell) override;
    void set_cell(int row, int column, std::string text) override;
    // Nothing: the GUI thread paints by itself while a fill on the worker runs.
    void process_pending_events() override {}

    size_t size() const { return m_items.size(); }
    // The items, in order, handed over to the caller; none are left here.
    std::deque<QTreeWidgetItem *> take();

private:
    std::deque<QTreeWidgetItem *> m_items;
};

class TreeListView : public vexora::RowSink {
public:
    explicit TreeListView(QTreeWidget &tree);
    ~TreeListView() override;
    TreeListView(const TreeListView &) = delete;
    TreeListView &operator=(const TreeListView &) = delete;

    void clear() override;
    void append_row(std::vector<std::string> cells) override;
    int insert_row(int position, std::string first_cell) override;
    void set_cell(int row, int column, std::string text) override;
    // Queued window events run, user input stays queued: a fill on the GUI thread must not start
    // a second fill into this one.
    void process_pending_events() override;
    void end_fill() override;

    // Ends a fill made elsewhere, into rows of no view, with those rows.
    void show(DetachedRows &rows);

    // The cells the find text is searched in, and the column a chosen type must equal.
    void setFindColumns(std::vector<int> columns, int typeColumn = -1);
    // Shows only the rows that hold text (the core's find rule) and, unless type is empty, have
    // that type. Kept for every later fill until it is set again; empty texts show every row.
    void setFilter(const QString &text, const QString &type = {});
    // Readies the search of the rows, so that no keystroke waits for it.
    void prepareFind();
    // After each fill, the rows with a selected id (first cell) are selected again.
    void setKeepSelection(bool keep) { m_keepSelection = keep; }
    // Runs whenever the shown rows may have changed: a fill, a clear, a filter.
    void setShownChanged(std::function<void()> changed) { m_shownChanged = std::move(changed); }

    // The first selected shown row, -1 when none.
    int selectedRow() const;
    // Every selected shown row, in list order.
    QList<int> selectedRows() const;
    // What Ctrl+C copies: the stored cells of the selected rows, tab-separated, a line a row, in
    // the order shown.
    QString selectedText() const;
    QString cell(int row, int column) const;
    // Shown rows, and the rows of the fill.
    int rowCount() const;
    int allRowCount() const { return static_cast<int>(m_rows.size()); }

private:
    void sortByColumn(int column);
    void dropRows();
    // Adds the rows of a fill after those shown and shows them.
    void finishFill(const std::deque<QTreeWidgetItem *> &filled);
    void selectKept(const std::deque<QTreeWidgetItem *> &filled, const QSet<QStringView> &keptIds);
    void buildIndex();
    // Hands the tree the rows of m_order that pass the filter, keeping the selection.
    void showRows();
    void notifyShown();
    // Selects the shown rows whose place in the fill is flagged, current the row at that place.
    void selectPositions(const std::vector<uint8_t> &selected, int current, bool scroll);

    QTreeWidget &m_tree;
    DetachedRows m_pending;
    std::vector<QTreeWidgetItem *> m_rows; // the last fill, in its order
    std::vector<uint32_t> m_order;         // positions in m_rows, in the shown order
    std::vector<QTreeWidgetItem *> m_shown;
    std::vector<uint32_t> m_shownPositions; // of m_shown in m_rows
    int m_sortColumn = -1;                  // none: the order of the fill
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    std::vector<int> m_findColumns;
    int m_typeColumn = -1;
    QString m_findText;
    QString m_findType;
    vexora::MatchIndex m_index;
    bool m_indexBuilt = false;
    std::vector<uint8_t> m_matches;

    bool m_keepSelection = false;
    // The ids selected when the list was cleared, as views into the rows of that time (retired:
    // out of the tree, freed after the next fill).
    QSet<QStringView> m_keptIds;
    std::vector<QTreeWidgetItem *> m_retired;
    std::function<void()> m_shownChanged;
};
