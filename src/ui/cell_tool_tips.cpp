#include "ui/cell_tool_tips.h"

#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>

namespace {

class CellToolTips : public QObject {
public:
    explicit CellToolTips(QTreeWidget &tree) : QObject(&tree), m_tree(tree) {}

    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = m_tree.indexAt(help->pos());
        // An item's own tip says more than its text again: the view shows it.
        if (!index.data(Qt::ToolTipRole).toString().isEmpty())
            return false;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect cell = m_tree.visualRect(index);
        // The item views draw a cell's text inside this margin on either side.
        const int margin = m_tree.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &m_tree) + 1;
        // A tip shows what looks like markup as markup: the cell's text is the service's, so it
        // goes in escaped, with its spaces kept.
        if (index.isValid() && m_tree.fontMetrics().horizontalAdvance(text) + 2 * margin > cell.width())
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped()),
                               m_tree.viewport(), cell);
        else
            QToolTip::hideText();
        return true;
    }

private:
    QTreeWidget &m_tree;
};

} // namespace

void installCellToolTips(QTreeWidget &tree) {
    tree.viewport()->installEventFilter(new CellToolTips(tree));
}
