#pragma once
// Undoing a journal entry: the inverse change planned against the zone as it stands now, shown in
// the zone preview and applied from there. A record's change is undone by planning the zone as it
// is with that record put back as it was; an import by its snapshot, with removal.

#include "zone/change_journal.h"

#include <optional>
#include <string>
#include <vector>

class QWidget;
class UserDialogs;

// Whether the entry can be undone: an import with its snapshot, or a change of one record whose
// journal holds the record as it was (not part of an import, and not refused).
bool undoable(const vexora::zone::JournalEntry &entry);

// The newest entry of the domain that can be undone.
std::optional<vexora::zone::JournalEntry> lastUndoable(const std::vector<vexora::zone::JournalEntry> &entries,
                                                       const std::string &domainId);

// Plans the entry's inverse for the open domain (the client state's), previews it and applies it
// on "应用"; true when anything was sent.
bool undoChange(UserDialogs &dialogs, QWidget *parent, const vexora::zone::JournalEntry &entry);
