/*
 * On Windows both readers go through the wide API and wide_to_text; elsewhere the bytes from
 * getenv and argv are copied as they are, with no UTF-8 check. The results own their text, so a
 * later change to the environment does not touch them.
 */
#include "text/process_text.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#include <stdlib.h>
#else
#include <cstdlib>
#endif

namespace vexora {

#ifdef _WIN32
std::string wide_to_text(std::wstring_view wide) {
    // WideCharToMultiByte fails on a length of zero, so empty input is answered before the call.
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    // The first call has no buffer and only measures: one wide "é" gives 2. As the size is passed
    // explicitly, no terminator is counted; 0 means failure and leaves the text empty.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

std::wstring text_to_wide(std::string_view text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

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
    // When the split fails, wide is null and the list stays empty.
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
    // argc may be 0; the range is then empty instead of starting past its end.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
#endif

} // namespace vexora
