#pragma once
// The core's list interface over a QTreeWidget.
//
// The record list puts every row at position 1, which costs a move of all later rows in the
// tree; the rows are therefore gathered here and handed to the tree in one go when the fill ends.
// A header click sorts the shown rows; every fill shows the order the core gave again.

#include "api/list_view.h"

#include <QEventLoop>
#include <QString>

#include <deque>
#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

// What runs the queued events once; QCoreApplication::processEvents unless a test models the
// window system's input queue with its own.
using PendingEventPump = std::function<void(QEventLoop::ProcessEventsFlags)>;
void setPendingEventPump(PendingEventPump pump);

class TreeListView : public vexora::ListView {
public:
    explicit TreeListView(QTreeWidget &tree);
    ~TreeListView() override;
    TreeListView(const TreeListView &) = delete;
    TreeListView &operator=(const TreeListView &) = delete;

    void clear() override;
    void append_row(std::vector<std::string> cells) override;
    int insert_row(int position, std::string first_cell) override;
    void set_cell(int row, int column, std::string text) override;
    // Queued window events run, user input stays queued: a click waiting behind the one being
    // handled must not start a second fill into this one.
    void process_pending_events() override;
    void end_fill() override;

    // The row index of the selection, -1 when none.
    int selectedRow() const;
    QString cell(int row, int column) const;
    int rowCount() const;

private:
    void sortByColumn(int column);
    void dropPending();

    QTreeWidget &m_tree;
    std::deque<QTreeWidgetItem *> m_pending;
    int m_sortColumn = -1; // none: the order of the fill
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
