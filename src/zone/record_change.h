#pragma once
// One request that changes one record, described as the journal keeps it, so that the programs
// send, journal and plan their changes the same way.

#include "zone/change_journal.h"
#include "zone/zone_plan.h"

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

// The requests that carry out a planned change, in order: a modification's details before its
// status; a record the file holds disabled is created, then disabled by the id its creation gives
// (the second change's before.id is empty until then).
std::vector<RecordChange> planned_requests(const PlannedChange &change);

} // namespace vexora::zone
