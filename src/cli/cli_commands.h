#pragma once
// One command of the command line, run against the service with the credentials already set.

#include "cli/cli_arguments.h"
#include "cli/exit_status.h"

namespace vexora::cli {

// The exit status; lists and messages go to io as the client's lists and message boxes show them.
int run_command(const Invocation &call, OutputFormat format, const Streams &io);

} // namespace vexora::cli
