#pragma once
// What the process is handed (its arguments, its environment) as UTF-8 text. Windows hands the
// narrow forms over in the ANSI code page, where every Chinese character becomes "?": there they
// are read from the wide-character forms instead.

#include <optional>
#include <string>
#include <vector>

namespace vexora {

// The value of an environment variable; none when it is not set.
std::optional<std::string> environment_value(const char *name);

// The arguments after the program's name.
std::vector<std::string> command_line_arguments(int argc, char **argv);

} // namespace vexora
