#pragma once
// vexora-ddns started for a test against a sandbox, on a free loopback port, with a key file of the
// test's own; and the shell tools the tests drive it with.

#include "scratch_folder.h"

#include <string>
#include <sys/types.h>

namespace vexora::test {

struct ToolRun {
    int status = -1;    // the exit status, -1 when it did not exit
    std::string output; // standard output and standard error
};

// A shell command line, bounded to 60 s.
ToolRun run_tool(const std::string &command);

// Whether a program of this name is on PATH.
bool have_tool(const std::string &name);

class DdnsProcess {
public:
    // Starts vexora-ddns with these key lines, pointed at the sandbox; throws when it does not
    // listen within 10 s.
    DdnsProcess(const std::string &key_lines, const std::string &base_url, const std::string &account,
                const std::string &password);
    ~DdnsProcess();
    DdnsProcess(const DdnsProcess &) = delete;
    DdnsProcess &operator=(const DdnsProcess &) = delete;

    int port() const { return m_port; }
    // Its log so far (standard error).
    std::string log() const;
    const std::string &data_home() const { return m_data_home; }

private:
    ScratchFolder m_folder;
    std::string m_data_home, m_log_file;
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace vexora::test
