#pragma once
// Ctrl+C on a list copies the cells of its selected rows: tab-separated, one line a row.

class QString;
class QTreeWidget;

void installRowCopy(QTreeWidget &tree);
// The text that Ctrl+C puts on the clipboard; empty without a selection.
QString selectedRowText(const QTreeWidget &tree);
