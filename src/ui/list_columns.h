#pragma once
// Column widths of a list view, left to right.

#include <QHeaderView>
#include <QTreeWidget>

#include <initializer_list>

inline void setColumnWidths(QTreeWidget &tree, std::initializer_list<int> widths) {
    int column = 0;
    for (const int width : widths)
        tree.header()->resizeSection(column++, width);
    tree.header()->setStretchLastSection(false);
}
