#pragma once
// The one frame style of every window of the client, and its place when it opens.

class QWidget;

// Border, system menu, minimise box and close box; the form's size is fixed, so there is no
// maximise box. A window with an owner is a dialog of it: the window manager keeps it above its
// owner, so a click into the owner cannot bury it.
void applyWindowStyle(QWidget &window);

// The frame of a message, wait or progress box: a title and a close control, nothing else.
void applyBoxStyle(QWidget &box);

// The width a box needs for its whole title beside the window manager's controls in its title bar.
int boxTitleWidth(const QWidget &box);
