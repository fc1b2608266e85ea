#pragma once
// What the process is handed (its arguments, its environment) as UTF-8 text. Windows hands the
// narrow forms over in the ANSI code page, where every Chinese character becomes "?": there they
// are read from the wide-character forms instead.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexora {

// The value of an environment variable; none when it is not set.
std::optional<std::string> environment_value(const char *name);

// The arguments after the program's name.
std::vector<std::string> command_line_arguments(int argc, char **argv);

#ifdef _WIN32
// Between UTF-8 and Windows' wide characters (command line, environment, file names); an invalid
// sequence becomes U+FFFD.
std::string wide_to_text(std::wstring_view wide);
std::wstring text_to_wide(std::string_view text);
#endif

} // namespace vexora
