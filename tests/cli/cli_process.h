#pragma once
// Runs the real vexora-cli binary with a given environment and standard input.

#include <map>
#include <string>
#include <vector>

namespace vexora::test {

struct CliRun {
    int status = -1; // the exit status; -1 when the program did not exit normally
    std::string out, err;
};

using Environment = std::map<std::string, std::string>;

struct CliStart {
    std::string standard_input;
    // Standard output on a pseudo-terminal (whose line ends read "\r\n").
    bool output_on_terminal = false;
    // Standard input on that terminal too: what is typed is echoed into the output.
    bool input_on_terminal = false;
    std::string working_directory; // empty: the test's own
};

// The child sees only the variables given (and PATH), so the test's own settings never leak in.
CliRun run_cli(const std::vector<std::string> &arguments, const Environment &environment, const CliStart &start);

inline CliRun run_cli(const std::vector<std::string> &arguments, const Environment &environment,
                      const std::string &standard_input = {}, bool on_terminal = false) {
    return run_cli(arguments, environment, CliStart{standard_input, on_terminal, false, {}});
}

} // namespace vexora::test
