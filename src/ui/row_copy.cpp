#include "row_copy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QShortcut>
#include <QStringList>
#include <QTreeWidget>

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
    auto *shortcut = new QShortcut(QKeySequence::Copy, &tree, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &tree, [&tree] {
        const QString text = selectedRowText(tree);
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
    });
}
