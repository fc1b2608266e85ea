#pragma once
// A plan as plan and apply print it: lines for people, one JSON object for scripts.

#include "zone/zone_plan.h"

#include <optional>
#include <string>

namespace vexora::cli {

// The line plan prints for a change: "+ www A 默认 192.0.2.1 (TTL 600)" and the like.
std::string describe(const zone::PlannedChange &change);

// "skipped line N: record (reason)", one a line.
std::string skipped_text(const zone::ZonePlan &plan);

// The plan as plan and apply print it, ending in the counts ("no changes, N unchanged" when there
// is nothing to do) and, with --prune, whether apply would stop at the removals (force_prune: that
// it goes past them).
std::string plan_text(const zone::ZonePlan &plan, bool force_prune = false);

// A warning in English, "line N: " first when it is one line's.
std::string warning_text(const zone::LineWarning &warning);

// What apply did, for its JSON.
struct ApplyOutcome {
    std::string snapshot; // empty: none written
    size_t done = 0;
    std::string failure; // the service's message at the change that stopped it
    std::string restore; // the command that puts the snapshot back
};

// {"create": N, "modify": N, "remove": N, "unchanged": N, "kept": N, "changes": [{"action",
// "id", "file_line", "before", "after"}], "skipped", "errors", "warnings", "removal_limit"}, and
// with an outcome "snapshot", "done", "failure", "restore"; records as the list's JSON writes them.
std::string plan_json(const zone::ZonePlan &plan, const ApplyOutcome *outcome);

// What check prints with --format json, of a plan against an empty zone: {"records": [record with
// "file_line"], "skipped", "errors", "warnings"} as plan's JSON writes them; the records are those
// the service would be sent (none while errors remain).
std::string check_json(const zone::ZonePlan &plan);

} // namespace vexora::cli
