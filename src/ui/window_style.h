#pragma once
// The one frame style of every window of the client, and its place when it opens.

class QWidget;

// Border, system menu, minimise box and close box; the form's size is fixed.
void applyWindowStyle(QWidget &window);
