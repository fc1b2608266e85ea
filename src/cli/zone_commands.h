#pragma once
// plan and apply: a zone file against what the service lists.

#include "cli/cli_arguments.h"

namespace vexora::cli {

// Prints the changes that would make the domain's records those of FILE; with --exit-code the
// status is 1 while changes are pending.
int plan_command(const Invocation &call, OutputFormat format, const Streams &io);

// Prints the plan, asks on a terminal unless --yes, writes a snapshot of the zone as it stands,
// then sends one request per change and stops at the first refusal.
int apply_command(const Invocation &call, OutputFormat format, const Streams &io);

} // namespace vexora::cli
