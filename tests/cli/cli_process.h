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

// The child sees only the variables given (and PATH), so the test's own settings never leak in.
// With on_terminal its standard output is a pseudo-terminal (whose line ends read "\r\n").
CliRun run_cli(const std::vector<std::string> &arguments, const Environment &environment,
               const std::string &standard_input = {}, bool on_terminal = false);

} // namespace vexora::test
