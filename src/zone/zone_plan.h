#pragma once
// What it takes to make the service's records those of a zone file.

#include "api/row_table.h"
#include "zone/zone_import.h"

#include <optional>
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
    // modify: what differs; value, TTL, MX priority and line go by Record.Modify, the status by
    // Record.Status. The value differs when a host and type hold one record in the file and one listed.
    bool details_differ = false, status_differs = false, value_differs = false;
};

struct PlanOptions {
    bool prune = false; // remove what the service lists and the file does not hold
};

// --prune removes at most this share of a zone of at least prune_floor records, and never all of
// them, unless the caller says so: a wrong file would empty the zone.
inline constexpr int prune_share_percent = 30;
inline constexpr int prune_floor = 10;

// The longest TXT data the service holds.
inline constexpr size_t txt_bytes_limit = 4096;

struct ZonePlan {
    // In the order apply sends them: removals (a CNAME may replace what they remove), then
    // modifications, then creations. Empty while any error remains: nothing may be sent then.
    std::vector<PlannedChange> changes;
    int unchanged = 0;
    int kept = 0;                       // listed by the service, absent from the file, left alone without prune
    std::vector<SkippedRecord> skipped; // the file's, and the NS records of @ it holds
    // The file's own errors and what the service would refuse, every line in one list by line.
    std::vector<LineError> errors;
    // The file's (TXT strings joined) and records of one name and type whose TTLs differ.
    std::vector<LineWarning> warnings;
    // Why the removals exceed what --prune removes unless told so (removal_needs_consent); unset
    // when they do not.
    std::optional<Reason> removal_limit;
};

// The removal limit for removing `removed` of a zone's `zone_size` listed records, of which
// `removable` may be removed at all (all but the service's own): unset within it. Every face asks
// before it goes past it: plan and apply, the windows' import, undo and a snapshot's restore.
std::optional<Reason> removal_limit(size_t removed, size_t removable, size_t zone_size);

// Records are the same when host, type and value are (names compared in A-label form, addresses
// by their value); a same record whose TTL, MX priority, line or status differs is modified, and
// so is the one record of a host and type in the file whose value differs from the one listed. The
// NS records of @ are the service's own: never created, modified or removed.
ZonePlan make_plan(const ZoneRead &file, const RowTable &listed, const PlanOptions &options);

// A warning for each name, type and line whose enabled records differ in TTL.
std::vector<LineWarning> mixed_ttls(const std::vector<const ZoneRecord *> &records);

// A row of the record list as a record (TTL and MX priority as plain numbers, host and value as listed).
ZoneRecord listed_record(const RowTable &listed, int row);

// What tells records apart: host, type and value, names in A-label form, addresses by their value.
std::string record_identity(std::string_view host, std::string_view type, const std::string &value);

// The value to send for a record of the file: names in data as U-labels, as the service lists them.
// (Hosts are sent as the file holds them, in A-label form: the only form the service takes.)
std::string service_value(const ZoneRecord &record);

// TTLs and priorities as numbers ("0600" is 600); texts that are none as they stand.
std::string number_text(const std::string &text);

} // namespace vexora::zone
