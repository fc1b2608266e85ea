#include "transport/process_text.h"

#ifdef _WIN32
#include "transport/bytes_to_text.h"

#include <windows.h>

#include <shellapi.h>
#include <stdlib.h>
#else
#include <cstdlib>
#endif

namespace vexora {

#ifdef _WIN32
std::optional<std::string> environment_value(const char *name) {
    const wchar_t *value = _wgetenv(text_to_wide(name).c_str());
    if (!value)
        return std::nullopt;
    return wide_to_text(value);
}

std::vector<std::string> command_line_arguments(int, char **) {
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide && i < count; ++i)
        arguments.push_back(wide_to_text(wide[i]));
    LocalFree(wide);
    return arguments;
}
#else
std::optional<std::string> environment_value(const char *name) {
    const char *value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::vector<std::string> command_line_arguments(int argc, char **argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
#endif

} // namespace vexora
