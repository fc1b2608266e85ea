#include "ui/row_copy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTreeWidget>

namespace {

// Before the view's own Copy, which would take the current cell only.
class RowCopyFilter : public QObject {
public:
    RowCopyFilter(QTreeWidget &tree, std::function<QString()> selectedText)
        : QObject(&tree), m_selectedText(std::move(selectedText)) {}

    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy))
            return false;
        copyRows(m_selectedText());
        return true;
    }

private:
    std::function<QString()> m_selectedText;
};

} // namespace

void copyRows(const QString &selectedText) {
    if (!selectedText.isEmpty())
        QGuiApplication::clipboard()->setText(selectedText);
}

void installRowCopy(QTreeWidget &tree, std::function<QString()> selectedText) {
    tree.installEventFilter(new RowCopyFilter(tree, std::move(selectedText)));
}
