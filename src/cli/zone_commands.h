#pragma once
// plan and apply: a zone file against what the service lists.

#include "api/row_table.h"
#include "cli/cli_arguments.h"
#include "cli/domain_resolution.h"

#include <string>

namespace vexora::cli {

// Writes the export of the zone as it stands into a new file of the working folder; its path, or
// empty with the failure reported (status set).
std::string write_snapshot(const Streams &io, const Domain &domain, const RowTable &listed, int &status);

// The quoting a POSIX shell reads back as the text.
std::string shell_quoted(const std::string &text);

// Asks on standard error, reads the answer from standard input: true for y, Y or yes.
bool asked_yes(const Streams &io, const std::string &question);

// Prints the changes that would make the domain's records those of FILE; with --exit-code the
// status is 1 while changes are pending.
int plan_command(const Invocation &call, OutputFormat format, const Streams &io);

// Reads and checks FILE without the service: the errors and status of plan, and on success the
// records the service would be sent (--format json: check_json).
int check_command(const Invocation &call, OutputFormat format, const Streams &io);

// Prints the plan, asks on a terminal unless --yes, writes a snapshot of the zone as it stands,
// then sends one request per change and stops at the first refusal.
int apply_command(const Invocation &call, OutputFormat format, const Streams &io);

} // namespace vexora::cli
