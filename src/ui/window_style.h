#pragma once
// The one frame style of every window of the client, and its place when it opens.

class QMenu;
class QWidget;

// Border, system menu, minimise box and close box; the form's size is fixed, so there is no
// maximise box. aboveOwner (the modeless record dialogs): a dialog of its owner, which the window
// manager keeps above it, so a click into the owner cannot bury it. DomainWindow, modal, stays a
// window of its own: a window manager keeps a modal dialog above everything else of its owner's,
// the record dialogs included.
void applyWindowStyle(QWidget &window, bool aboveOwner = false);

// A window whose form is laid out to follow its size (the preview, the history): the same style
// with a maximise box, resizable, opening at the size it was last left at in this session (at first
// the form's), as far as the screen has room.
void applyResizableWindowStyle(QWidget &window);

// The frame of a message, wait or progress box: a title and a close control, nothing else.
void applyBoxStyle(QWidget &box);

// The width a box needs for its whole title beside the window manager's controls in its title bar.
int boxTitleWidth(const QWidget &box);

// A context menu shows each item's keys beside it, whatever the platform's habit for such menus, and
// a disabled item's tool tip (why it is disabled) under the pointer.
void showShortcutsAndReasons(QMenu &menu);
