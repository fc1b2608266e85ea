#pragma once
// One request that changes one record, described as the journal keeps it, so that the programs
// send, journal and plan their changes the same way; and the one path every change of the programs
// is sent by (records, domains, ACME challenges), with its journal entry.

#include "zone/change_journal.h"
#include "zone/zone_plan.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexora::zone {

struct RecordChange {
    std::string action; // create, modify, remove, enable, disable
    // The record before (its id for every action but create) and after: for create and modify the
    // fields sent, for enable and disable the same record with its new status.
    JournalRecord before, after;
};

// The message text of the action's success.
std::string_view success_text(const RecordChange &change);

// Sends the change; the operation's message. new_id, when given, receives a created record's id.
std::string send_record_change(const std::string &domain_id, const RecordChange &change, std::string *new_id = nullptr);

struct JournaledSend {
    std::string message;       // the operation's
    std::string journal_error; // why the journal could not be written; the change went all the same
};

// Sends a change with its entry begun in the journal before the request and finished with its
// result after (entry.entry names it then; empty when it could not be begun). send gets where a
// creation's new id goes, which the entry keeps. A journal that cannot be written does not stop the
// change: the service holds the records, the journal only their history. No journal_path: none.
JournaledSend send_journaled(const std::string &journal_path, JournalEntry &entry, std::string_view success_text,
                             const std::function<std::string(std::string &created_id)> &send);

// The requests that carry out a planned change, in order: a modification's details before its
// status; a record the file holds disabled is created, then disabled by the id its creation gives
// (the second change's before.id is empty until then).
std::vector<RecordChange> planned_requests(const PlannedChange &change);

} // namespace vexora::zone
