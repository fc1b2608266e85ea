#pragma once
// A plan as plan and apply print it.

#include "zone/zone_plan.h"

#include <string>

namespace vexora::cli {

// The line plan prints for a change: "+ www A 默认 192.0.2.1 (TTL 600)" and the like.
std::string describe(const zone::PlannedChange &change);

// The plan as plan and apply print it, ending in the counts ("no changes, N unchanged" when there
// is nothing to do).
std::string plan_text(const zone::ZonePlan &plan);

} // namespace vexora::cli
