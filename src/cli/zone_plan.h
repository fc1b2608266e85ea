#pragma once
// What it takes to make the service's records those of a zone file.

#include "api/row_table.h"
#include "cli/zone_import.h"

#include <string>
#include <vector>

namespace vexora::cli {

struct PlannedChange {
    enum class Kind { create, modify, remove };
    Kind kind = Kind::create;
    ZoneRecord wanted; // create and modify: the record of the file
    int row = -1;      // modify and remove: the service's row in the record list
    // modify: what differs; TTL, MX priority and line go by Record.Modify, the status by Record.Status.
    bool details_differ = false, status_differs = false;
};

struct ZonePlan {
    // In the order apply sends them: removals (a CNAME may replace what they remove), then
    // modifications, then creations.
    std::vector<PlannedChange> changes;
    int unchanged = 0;
    int kept = 0; // listed by the service, absent from the file, left alone without prune
    std::vector<SkippedRecord> skipped;
};

// Records are the same when host, type and value are (names compared in A-label form, addresses
// by their value); a same record whose TTL, MX priority, line or status differs is modified. The
// NS records of @ are the service's own: never created, modified or removed.
ZonePlan make_plan(const RowTable &listed, const ZoneRead &file, bool prune);

// What tells records apart: host, type and value, names in A-label form, addresses by their value.
std::string record_identity(std::string_view host, std::string_view type, const std::string &value);

// The line plan prints for a change: "+ www A 默认 192.0.2.1 (TTL 600)" and the like.
std::string describe(const PlannedChange &change, const RowTable &listed);

// The plan as plan and apply print it, ending in the counts ("no changes, N unchanged" when there
// is nothing to do).
std::string plan_text(const ZonePlan &plan, const RowTable &listed);

// The host and value to send for a record of the file: host names in A-label form, which is the
// only form the service takes for them; names in data as U-labels, as the service lists them.
std::string service_host(const ZoneRecord &record);
std::string service_value(const ZoneRecord &record);

} // namespace vexora::cli
