#pragma once
// Column widths of a list view: given left to right, or each fitted to its text.

#include <QHeaderView>
#include <QTreeWidget>

#include <initializer_list>

inline void setColumnWidths(QTreeWidget &tree, std::initializer_list<int> widths) {
    int column = 0;
    for (const int width : widths)
        tree.header()->resizeSection(column++, width);
    tree.header()->setStretchLastSection(false);
}

// Each column as wide as its header and the rows the header measures (those in view and a thousand
// more) need, but none wider than widest: a cell cut there shows its text as a tool tip
// (installCellToolTips).
inline void fitColumnsToText(QTreeWidget &tree, int widest) {
    for (int column = 0; column < tree.columnCount(); ++column) {
        tree.resizeColumnToContents(column);
        if (tree.header()->sectionSize(column) > widest)
            tree.header()->resizeSection(column, widest);
    }
    tree.header()->setStretchLastSection(false);
}
