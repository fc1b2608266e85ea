#pragma once
// Undoing a journal entry in the windows: the engine's inverse of exactly what the entry did,
// planned against the zone as it stands, shown in the zone preview (records changed since as
// conflicts the user may tick) and applied from there; and the whole snapshot of an entry put back,
// an action of its own.

#include "zone/undo_plan.h"

#include <QString>

#include <optional>
#include <string>

class QWidget;
class UserDialogs;

// "19:02:05 vexora-cli 修改记录 www": when, by which program, what and to which host.
QString entryTitle(const vexora::zone::JournalEntry &entry);

// The history's word for an entry's action.
QString actionText(const std::string &action);

// The newest entry of the open domain that the windows made for this account and that can be
// undone, with its changes (Ctrl+Z: another program's entry only when chosen in the history).
std::optional<vexora::zone::UndoTarget> lastWindowsUndo();

// The entry of that id that can be undone, with its changes, from this user's journal.
std::optional<vexora::zone::UndoTarget> undoTarget(const std::string &entryId);

// Undoes or restores what the history window chose, for the open domain; true when anything was sent.
bool carryOutHistoryChoice(UserDialogs &dialogs, QWidget *parent, const vexora::zone::JournalEntry &entry,
                           bool restore);

// Plans the target's inverse for the open domain (the client state's, as the account's domain list
// names it), previews it and applies it on "应用"; true when anything was sent. An entry of another
// account or domain is refused with a box.
bool undoChange(UserDialogs &dialogs, QWidget *parent, const vexora::zone::UndoTarget &target);

// Plans the entry's snapshot with removal against the open domain, previews and applies it: the
// zone put back whole as it was before the entry. true when anything was sent.
bool restoreSnapshot(UserDialogs &dialogs, QWidget *parent, const vexora::zone::JournalEntry &entry);
