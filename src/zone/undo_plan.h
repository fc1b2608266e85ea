#pragma once
// Undoing a journal entry: the inverse of exactly the changes it made, planned against the records
// as they stand. A change is inverted only where its record is still as that change left it; a
// record changed or removed since is a conflict, sent only when chosen; no other record is touched.
// Restoring a whole snapshot is another action (a plan of the snapshot's file with removal).

#include "api/row_table.h"
#include "zone/change_journal.h"
#include "zone/zone_plan.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexora::zone {

// An entry and the changes it made, oldest first: the entry itself for a change of one record, its
// group's changes for an apply, an import or an undo.
struct UndoTarget {
    JournalEntry entry;
    std::vector<JournalEntry> changes;
};

// Whether a journaled change of one record can be inverted: it may have been carried out (neither
// refused nor cancelled) and the journal knows the record beyond its id.
bool invertible(const JournalEntry &change);

// Entries newest first with whether each can be undone (an entry of a group is undone with its
// group); the changes of a group come before its entry, so each is known when its entry is handed.
JournalScan scan_undoable(const std::string &journal, const std::function<bool(JournalEntry &&, bool)> &each);

struct UndoFind {
    std::optional<UndoTarget> target;
    JournalScan scan;
};
// The newest entry that wanted takes and that can be undone, with its changes.
UndoFind find_undoable(const std::string &journal, const std::function<bool(const JournalEntry &)> &wanted);

// Why an entry must not be undone here: it is another account's, or of a domain other than the one
// the account's list names as it (by name, with the same id), or there is nothing to invert.
enum class UndoRefusal { none, other_account, other_domain, nothing_to_undo };
UndoRefusal undo_refusal(const UndoTarget &target, const std::string &account_fingerprint, const std::string &domain_id,
                         const std::string &domain_name);

struct UndoStep {
    bool conflict = false; // changed or removed since the entry's change
    JournalRecord now;     // as listed now; not present when there is none
    JournalRecord undone;  // as the undo makes it; not present when it removes the record
    PlannedChange change;  // the requests that make now into undone
};

struct UndoPlan {
    std::vector<UndoStep> steps; // removals, then modifications, then creations
    int unchanged = 0;           // records the entry changed that are already as undo makes them
    // The zone as listed, for the removal limit: its records, and those a removal may take (all but
    // the NS records of @).
    size_t zone_size = 0, removable = 0;
};

UndoPlan plan_undo(const UndoTarget &target, const RowTable &listed);

// What to send: every step that is no conflict, and the conflicts chosen (chosen[i] for steps[i]);
// removals past the engine's removal limit name it, as a file's plan does.
ZonePlan undo_changes(const UndoPlan &plan, const std::vector<bool> &chosen);

} // namespace vexora::zone
