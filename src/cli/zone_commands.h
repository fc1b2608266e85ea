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

// The snapshot's file name for a domain at a time stamp: the name's A-label form with anything but
// letters, digits, '-' and '.' as '_' and no leading dot, so that no name the service lists can
// point the file elsewhere.
std::string snapshot_file_name(const std::string &domain_name, const std::string &stamp);

} // namespace vexora::cli
