#pragma once
// Ctrl+C on a list copies the cells of its selected rows: tab-separated, one line a row.

#include <functional>

class QString;
class QTreeWidget;

// selectedText gives the text to copy; empty without a selection.
void installRowCopy(QTreeWidget &tree, std::function<QString()> selectedText);

// The copy itself, as the menu item "复制" makes it too: nothing without a selection.
void copyRows(const QString &selectedText);
