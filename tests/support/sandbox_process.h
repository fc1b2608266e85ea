#pragma once
// The real vexora-sandbox, started for a test on a free port with a certificate of the shared
// test PKI, and stopped when the object goes. The sandbox is Linux's: a Windows test run asks the
// broker that ./dev windows starts on the Linux side (tests/support/sandbox_broker.py) for one,
// at the port VEXORA_SANDBOX_BROKER names, and the sandbox stops when the connection ends.

#include <string>
#include <sys/types.h>
#include <vector>

namespace vexora::test {

class SandboxProcess {
public:
    // Starts the sandbox and waits (bounded) until it listens; throws std::runtime_error when it
    // does not. extra_args go to its command line, e.g. {"--seed-records", "1000"}; a password
    // other than the default goes through the environment, as the sandbox takes it.
    explicit SandboxProcess(std::vector<std::string> extra_args = {}, std::string password = {});
    ~SandboxProcess(); // stops it and reaps it
    SandboxProcess(const SandboxProcess &) = delete;
    SandboxProcess &operator=(const SandboxProcess &) = delete;

    const std::string &base_url() const { return m_base_url; } // "https://127.0.0.1:PORT/"
    // The port of its name server when extra_args asked for one with --dns-port; else 0.
    int dns_port() const { return m_dns_port; }
    const std::string &account() const { return m_account; }
    // The password given to the constructor, else the demo password it printed.
    const std::string &password() const { return m_password; }
    // What it printed on its password line.
    const std::string &printed_password() const { return m_printed_password; }
    // The second account, which owns one domain.
    static std::string other_account() { return "other@vexora.example"; }
    static std::string other_password() { return "other-secret-for-tests"; }
#ifndef _WIN32
    pid_t pid() const {
        return m_pid;
    }
    // What the sandbox has written to standard error so far: its request log.
    std::string log() const;
    // SIGKILL, as a crash would end it; then reaped.
    void kill_hard();
    // Sends the signal and reaps it, with SIGKILL after 5 s; its wait status (-1 when it was gone).
    int stop_with(int signal_number);
#endif

private:
    void stop();
    // Takes the address, account and password (and name server) lines it printed; false when
    // they are not all there.
    bool take_greeting(const std::vector<std::string> &lines, bool with_dns, const std::string &password);
#ifdef _WIN32
    int m_broker = -1; // the connection to the broker, the sandbox's life
#else
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_log_file;
#endif
    std::string m_base_url, m_account, m_password, m_printed_password;
    int m_dns_port = 0;
};

} // namespace vexora::test
