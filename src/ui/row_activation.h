#pragma once
// Enter on a list does what a double-click on its row does.

#include <functional>

class QTreeWidget;

// act runs on a double-click on a row, and on Return or Enter while a row is selected; with none
// selected yet, Enter selects the focused row first.
void installRowActivation(QTreeWidget &tree, std::function<void()> act);
