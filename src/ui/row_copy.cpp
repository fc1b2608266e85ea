#include "row_copy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Before the view's own Copy, which would take the current cell only.
class RowCopyFilter : public QObject {
public:
    explicit RowCopyFilter(QTreeWidget &tree) : QObject(&tree), m_tree(tree) {}

    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy))
            return false;
        const QString text = selectedRowText(m_tree);
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
        return true;
    }

private:
    QTreeWidget &m_tree;
};

} // namespace

QString selectedRowText(const QTreeWidget &tree) {
    // Rows in the order shown, not the order they were selected in.
    QList<QModelIndex> rows = tree.selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex &row : rows) {
        QStringList cells;
        for (int column = 0; column < tree.columnCount(); ++column)
            cells << row.siblingAtColumn(column).data(Qt::EditRole).toString(); // the stored text
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

void installRowCopy(QTreeWidget &tree) {
    tree.installEventFilter(new RowCopyFilter(tree));
}
