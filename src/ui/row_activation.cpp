#include "ui/row_activation.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTreeWidget>

namespace {

class RowActivationFilter : public QObject {
public:
    RowActivationFilter(QTreeWidget &tree, std::function<void()> act)
        : QObject(&tree), m_tree(tree), m_act(std::move(act)) {}

    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        QItemSelectionModel &selection = *m_tree.selectionModel();
        if (!selection.hasSelection()) {
            // The focused row, as the user sees it, is the one meant.
            const QModelIndex focused = m_tree.currentIndex();
            if (!focused.isValid())
                return false;
            selection.select(focused, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        m_act();
        return true;
    }

private:
    QTreeWidget &m_tree;
    std::function<void()> m_act;
};

} // namespace

void installRowActivation(QTreeWidget &tree, std::function<void()> act) {
    // The connection copies act first; the filter may then move it away.
    QObject::connect(&tree, &QTreeWidget::itemDoubleClicked, &tree, [act] { act(); });
    tree.installEventFilter(new RowActivationFilter(tree, std::move(act)));
}
