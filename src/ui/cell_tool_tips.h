#pragma once
// A cell that its column cuts short shows its whole text as a tool tip; a cell shown whole shows
// none, or the tool tip its item gives. (A double click on a header divider already fits the column to its contents.)

class QTreeWidget;

void installCellToolTips(QTreeWidget &tree);
