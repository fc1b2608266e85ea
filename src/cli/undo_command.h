#pragma once
// undo ENTRY: the inverse of exactly what a history entry did, planned against the records as
// they stand, shown, asked and sent as apply does.

#include "cli/cli_arguments.h"

namespace vexora::cli {

int undo_command(const Invocation &call, OutputFormat format, const Streams &io);

} // namespace vexora::cli
