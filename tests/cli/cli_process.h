#pragma once
// Runs the real vexora-cli binary with a given environment and standard input.

#include "environment_setting.h"

#include <map>
#include <string>
#include <vector>

namespace vexora::test {

struct CliRun {
    int status = -1; // the exit status; -1 when the program did not exit normally
    std::string out, err;
};

using Environment = std::map<std::string, std::string>;

// Pseudo-terminals are POSIX's: on Windows, what the program does on a terminal is not tested.
#ifdef _WIN32
inline constexpr bool pseudo_terminals = false;
#else
inline constexpr bool pseudo_terminals = true;
#endif

// The setting that puts the program's data (the change journal: FOLDER/vexora/journal.jsonl) into
// the folder.
inline Environment data_home(const std::string &folder) {
    return {{data_home_variable(), folder}};
}

struct CliStart {
    std::string standard_input;
    // Standard output on a pseudo-terminal (whose line ends read "\r\n"); only where
    // pseudo_terminals.
    bool output_on_terminal = false;
    // Standard input on that terminal too: what is typed is echoed into the output.
    bool input_on_terminal = false;
    std::string working_directory; // empty: the test's own
};

// The child sees only the variables given (and PATH, and on Windows the few system variables a
// program needs), so the test's own settings never leak in. Output on Windows is read back with
// "\n" for the "\r\n" of its text mode.
CliRun run_cli(const std::vector<std::string> &arguments, const Environment &environment, const CliStart &start);

inline CliRun run_cli(const std::vector<std::string> &arguments, const Environment &environment,
                      const std::string &standard_input = {}, bool on_terminal = false) {
    return run_cli(arguments, environment, CliStart{standard_input, on_terminal, false, {}});
}

} // namespace vexora::test
