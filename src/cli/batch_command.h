#pragma once
// batch: many record changes of one domain in one run, for programs that plan their own changes
// (the octoDNS provider): JSON lines in, checked together as plan checks a file, then sent in order
// with one JSON result a line out.

#include "cli/cli_arguments.h"

namespace vexora::cli {

// Reads standard input to its end, checks every change against the domain's list and sends
// nothing while any is refused; then sends them one by one and stops at the first that is not done.
int batch_command(const Invocation &call, OutputFormat format, const Streams &io);

} // namespace vexora::cli
