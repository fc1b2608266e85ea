#pragma once
// Sets and clears the test process's environment variables, with UTF-8 names and values, on
// POSIX and on Windows (whose programs read the wide-character environment).

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include "text/process_text.h"
#endif

namespace vexora::test {

// The variable that names the folder of the program's data (the change journal goes into its
// "vexora" folder).
inline const char *data_home_variable() {
#ifdef _WIN32
    return "APPDATA";
#else
    return "XDG_DATA_HOME";
#endif
}

inline void set_environment(const std::string &name, const std::string &value) {
#ifdef _WIN32
    _wputenv_s(text_to_wide(name).c_str(), text_to_wide(value).c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void clear_environment(const std::string &name) {
#ifdef _WIN32
    _wputenv_s(text_to_wide(name).c_str(), L"");
#else
    unsetenv(name.c_str());
#endif
}

} // namespace vexora::test
