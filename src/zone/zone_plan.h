#pragma once
// What it takes to make the service's records those of a zone file.

#include "api/row_table.h"
#include "zone/zone_import.h"

#include <string>
#include <vector>

namespace vexora::zone {

struct PlannedChange {
    enum class Kind { create, modify, remove };
    Kind kind = Kind::create;
    ZoneRecord wanted; // create and modify: the record of the file
    // modify and remove: the record as the service lists it (file_line 0), its row in the list and id.
    ZoneRecord held;
    int row = -1;
    std::string id;
    // modify: what differs; TTL, MX priority and line go by Record.Modify, the status by Record.Status.
    bool details_differ = false, status_differs = false;
};

struct PlanOptions {
    bool prune = false; // remove what the service lists and the file does not hold
};

struct ZonePlan {
    // In the order apply sends them: removals (a CNAME may replace what they remove), then
    // modifications, then creations.
    std::vector<PlannedChange> changes;
    int unchanged = 0;
    int kept = 0;                       // listed by the service, absent from the file, left alone without prune
    std::vector<SkippedRecord> skipped; // the file's, and the NS records of @ it holds
};

// Records are the same when host, type and value are (names compared in A-label form, addresses
// by their value); a same record whose TTL, MX priority, line or status differs is modified. The
// NS records of @ are the service's own: never created, modified or removed.
ZonePlan make_plan(const ZoneRead &file, const RowTable &listed, const PlanOptions &options);

// A row of the record list as a record (TTL and MX priority as plain numbers, host and value as listed).
ZoneRecord listed_record(const RowTable &listed, int row);

// What tells records apart: host, type and value, names in A-label form, addresses by their value.
std::string record_identity(std::string_view host, std::string_view type, const std::string &value);

// The host and value to send for a record of the file: host names in A-label form, which is the
// only form the service takes for them; names in data as U-labels, as the service lists them.
std::string service_host(const ZoneRecord &record);
std::string service_value(const ZoneRecord &record);

// TTLs and priorities as numbers ("0600" is 600); texts that are none as they stand.
std::string number_text(const std::string &text);

} // namespace vexora::zone
