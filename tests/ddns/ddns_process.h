#pragma once
// vexora-ddns started for a test against a sandbox, on a free loopback port, with a key file of the
// test's own; and the shell tools the tests drive it with.

#include "scratch_folder.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vexora::test {

struct ToolRun {
    int status = -1;    // the exit status, -1 when it did not exit
    std::string output; // standard output and standard error
};

// A shell command line, bounded to 60 s.
ToolRun run_tool(const std::string &command);

// A loopback port, UDP and TCP, that was free a moment ago, for a server the test configures.
int free_loopback_port();

// Whether a program of this name is on PATH.
bool have_tool(const std::string &name);

// An update of the zone adding these records (zone-file lines, absolute names), signed with the
// hmac-sha256 key of that name and secret; its wire form.
std::vector<uint8_t> signed_update(const std::string &zone, const std::vector<std::string> &records,
                                   const std::string &key, const std::string &secret, uint16_t id);

// Sends the message over UDP `times` times, the next after pause_ms or once an answer came, and
// returns the answers in order (20 s at most for each).
std::vector<std::vector<uint8_t>> udp_answers(int port, const std::vector<uint8_t> &message, int times, int pause_ms);

class DdnsProcess {
public:
    // Where it takes the account and the service's address from.
    enum class Credentials { environment, file };

    // Starts vexora-ddns with these key lines, pointed at the sandbox; throws when it does not
    // listen within 10 s.
    DdnsProcess(const std::string &key_lines, const std::string &base_url, const std::string &account,
                const std::string &password, Credentials credentials = Credentials::environment);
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
