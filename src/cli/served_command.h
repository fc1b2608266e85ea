#pragma once
// vexora-cli served: whether the zone's name servers answer what the service lists.

#include "cli/cli_arguments.h"

namespace vexora::cli {

// NAME is a domain of the account (every name it lists) or a name under one (that name only). One
// line per difference on standard output, for each name server: "- " a record listed (enabled, line
// 默认) that it does not answer, "+ " one it answers that is not listed, "! " no answer. 1 when any.
int served_command(const Invocation &call, OutputFormat format, const Streams &io);

} // namespace vexora::cli
