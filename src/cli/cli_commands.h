#pragma once
// One command of the command line, run against the service with the credentials already set.

#include "cli/cli_arguments.h"
#include "cli/exit_status.h"

namespace vexora::cli {

// The exit status; lists and messages go to io as the client's lists and message boxes show them.
int run_command(const Invocation &call, OutputFormat format, const Streams &io);

// Why a record type or line typed is not one the service takes; empty when it is.
std::string check_type(const std::string &type);
std::string check_line(const std::string &line);

} // namespace vexora::cli
