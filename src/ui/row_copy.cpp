#include "row_copy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QTreeWidget>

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
    const QList<QTreeWidgetItem *> selected = tree.selectedItems();
    if (selected.isEmpty())
        return {};
    QStringList cells;
    for (int column = 0; column < tree.columnCount(); ++column)
        cells << selected.first()->text(column);
    return cells.join(QLatin1Char('\t'));
}

void installRowCopy(QTreeWidget &tree) {
    tree.installEventFilter(new RowCopyFilter(tree));
}
