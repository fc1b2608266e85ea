/*
 * Starts a sandbox for a test, learns its address and credentials from the lines it prints, and
 * ends it again. There are two implementations: on Windows an open socket to a broker stands for
 * the sandbox, elsewhere it is a child process with a pipe on its standard output. Both collect
 * lines until the greeting is long enough, the stream ends or the time is up, and then let
 * take_greeting judge them. If it refuses, the constructor calls stop itself before throwing,
 * because no destructor runs for an object whose constructor failed.
 */
#include "sandbox_process.h"

#include "test_pki.h"

#ifdef _WIN32
#include "socket_compat.h"
#include "text/escaped_text.h"
#include "text/process_text.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program.
extern char **environ;
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace vexora::test {
namespace {

using Clock = std::chrono::steady_clock;
// Covers the whole greeting, not each line of it.
constexpr auto start_limit = std::chrono::seconds(15);
// How long a signalled sandbox may take to exit before SIGKILL follows.
constexpr auto stop_limit = std::chrono::seconds(5);

// An empty result means that the prefix is missing or that nothing follows it. The caller treats
// both as a failed start.
std::string after_prefix(const std::string &line, const std::string &prefix) {
    return line.starts_with(prefix) ? line.substr(prefix.size()) : std::string();
}

} // namespace

// The lines are matched by position, so their order is fixed. Fields may already be set when this
// returns false; both constructors then throw, so no caller sees such an object.
bool SandboxProcess::take_greeting(const std::vector<std::string> &lines, bool with_dns, const std::string &password) {
    // The number must match exactly: a line too many is refused like a missing one.
    if (lines.size() != (with_dns ? 4u : 3u))
        return false;
    m_base_url = after_prefix(lines[0], "listening on ");
    m_account = after_prefix(lines[1], "account: ");
    m_printed_password = after_prefix(lines[2], "password: ");
    // The given password is the one to log in with, while the printed one is kept apart so that a
    // test can look at what was shown.
    m_password = password.empty() ? m_printed_password : password;
    if (with_dns)
        m_dns_port = std::atoi(after_prefix(lines[3], "dns on 127.0.0.1:").c_str());
    // A missing or unreadable port became 0 in atoi and is caught here.
    return !m_base_url.empty() && !m_account.empty() && !m_password.empty() && (!with_dns || m_dns_port > 0);
}

#ifdef _WIN32
// Sends the broker one line of JSON and reads the greeting back over the same connection, which
// then stays open for as long as the sandbox is wanted. The certificate and key travel as text,
// not as file paths.
SandboxProcess::SandboxProcess(std::vector<std::string> extra_args, std::string password) {
    // "PORT SECRET": the secret keeps other programs on the machine from starting sandboxes.
    std::istringstream broker(environment_value("VEXORA_SANDBOX_BROKER").value_or(""));
    int port = 0;
    std::string secret;
    // An unset variable gives an empty stream, so this also covers a run without a broker.
    if (!(broker >> port >> secret))
        throw std::runtime_error("no sandbox: VEXORA_SANDBOX_BROKER names no broker (./dev windows starts one)");
    const IssuedCertificate certificate = TestPki::shared().issue();
    std::string request = "{\"secret\":" + json_quote(secret) + ",\"cert\":" + json_quote(certificate.cert_pem) +
                          ",\"key\":" + json_quote(certificate.key_pem) + ",\"args\":[";
    // The comma goes before every element but the first, so an empty list gives valid JSON too.
    for (size_t i = 0; i < extra_args.size(); ++i)
        request += (i ? "," : "") + json_quote(extra_args[i]);
    request += "],\"environment\":{\"VEXORA_SANDBOX_OTHER_PASSWORD\":" + json_quote(other_password());
    // Can begin with a comma because the other account's password is always written before it.
    if (!password.empty())
        request += ",\"VEXORA_SANDBOX_PASSWORD\":" + json_quote(password);
    request += "}}\n";

    m_broker = open_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_broker < 0 || connect(m_broker, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        stop();
        throw std::runtime_error("no sandbox: the broker at port " + std::to_string(port) + " does not answer");
    }
    // One send may take only part of the request, so the loop goes on from where it stopped. A
    // failure just ends it; the missing greeting then reports the error.
    for (size_t sent = 0; sent < request.size();) {
        const int n = send(m_broker, request.data() + sent, static_cast<int>(request.size() - sent), 0);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }

    // The lines the sandbox printed, as the broker passes them on; its log when it did not start.
    const bool with_dns = std::find(extra_args.begin(), extra_args.end(), "--dns-port") != extra_args.end();
    std::string received;
    std::vector<std::string> lines;
    const auto deadline = Clock::now() + start_limit;
    while (lines.size() < (with_dns ? 4u : 3u) && Clock::now() < deadline) {
        pollfd ready{static_cast<SOCKET>(m_broker), POLLIN, 0};
        // Waits in steps of 100 ms so that the deadline is checked even when nothing arrives.
        if (poll_sockets(&ready, 1, 100) <= 0)
            continue;
        char buffer[512];
        const int n = recv(m_broker, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<size_t>(n));
        // Moves each complete line out and leaves an unfinished one in the buffer for the next
        // read.
        for (size_t end; (end = received.find('\n')) != std::string::npos; received.erase(0, end + 1))
            lines.push_back(received.substr(0, end));
    }
    if (!take_greeting(lines, with_dns, password)) {
        // Without a greeting, the lines and the unfinished rest are the only account of what went
        // wrong.
        std::string why;
        for (const std::string &line : lines)
            why += line + "\n";
        stop();
        throw std::runtime_error("sandbox did not start: " + why + received);
    }
}

SandboxProcess::~SandboxProcess() {
    stop();
}

// The -1 makes a second call harmless.
void SandboxProcess::stop() {
    if (m_broker >= 0)
        close_socket(m_broker);
    m_broker = -1;
}

#else
// The test's environment without sandbox settings of its own, plus the passwords given.
std::vector<std::string> sandbox_environment(const std::string &password) {
    // Settings from the developer's shell would change what the tests see, so they are dropped.
    // With an empty password the variable stays unset and the sandbox uses its default.
    std::vector<std::string> out;
    for (char **entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with("VEXORA_SANDBOX_"))
            out.emplace_back(*entry);
    out.push_back("VEXORA_SANDBOX_OTHER_PASSWORD=" + SandboxProcess::other_password());
    if (!password.empty())
        out.push_back("VEXORA_SANDBOX_PASSWORD=" + password);
    return out;
}

SandboxProcess::SandboxProcess(std::vector<std::string> extra_args, std::string password) {
    const IssuedCertificate certificate = TestPki::shared().issue();
    // mkstemps writes the chosen name into this string, so it must be writable. The 4 is the
    // length of the .log ending, which stays as it is.
    std::string log_template = TestPki::shared().folder() + "/sandbox-XXXXXX.log";
    const int log_fd = mkstemps(log_template.data(), 4);
    if (log_fd < 0)
        throw std::runtime_error("sandbox: cannot create its log file");
    m_log_file = log_template;

    int out[2];
    // The close-on-exec flag keeps both pipe ends out of other programs the test starts. The copy
    // made by dup2 in the child does not carry the flag and survives the exec.
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(log_fd);
        throw std::runtime_error("sandbox: pipe failed");
    }
    std::vector<std::string> args{
        VEXORA_SANDBOX_PATH, "--cert", certificate.cert_file, "--key", certificate.key_file, "--port", "0"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    // These pointers lead into the strings of args, which must not change any more. Both arrays
    // are built before the fork because the child of a threaded process may not safely allocate
    // memory.
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = sandbox_environment(password);
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // fork and exec rather than posix_spawn, for the death signal: a test that crashes or is
    // killed takes its sandbox along instead of leaving it listening.
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before the death signal was set, that signal would never come. A
        // changed parent id reveals this.
        if (getppid() != parent)
            _exit(127);
        dup2(out[1], STDOUT_FILENO);
        dup2(log_fd, STDERR_FILENO);
        // No other descriptor of the test goes along: an inherited listening socket would
        // outlive the server that the test closed.
        close_range(STDERR_FILENO + 1, ~0U, 0);
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve failed. _exit skips the exit handlers and buffered output copied
        // from the test; the closed pipe then tells the parent.
        _exit(127);
    }
    const bool spawned = m_pid > 0;
    // While the parent kept its own write end open, reading would never report the end of a
    // sandbox that exited early.
    close(out[1]);
    close(log_fd);
    m_stdout = out[0];
    if (!spawned) {
        m_pid = -1;
        close(m_stdout);
        throw std::runtime_error(std::string("sandbox: cannot start ") + VEXORA_SANDBOX_PATH);
    }

    // Three lines: the address, the account, the password; then the name server's when asked for.
    const bool with_dns = std::find(extra_args.begin(), extra_args.end(), "--dns-port") != extra_args.end();
    const size_t expected = with_dns ? 4 : 3;
    std::string received;
    std::vector<std::string> lines;
    const auto deadline = Clock::now() + start_limit;
    while (lines.size() < expected && Clock::now() < deadline) {
        pollfd ready{m_stdout, POLLIN, 0};
        // The conversion rounds down, so 0.4 ms left becomes 0; adding 1 keeps poll from spinning
        // until the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (poll(&ready, 1, static_cast<int>(left.count()) + 1) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = read(m_stdout, buffer, sizeof buffer);
        if (n <= 0)
            break; // it exited
        received.append(buffer, static_cast<size_t>(n));
        // A read may end in the middle of a line: after "a\nb" the line a is taken and b waits for
        // the rest.
        for (size_t end; (end = received.find('\n')) != std::string::npos; received.erase(0, end + 1))
            lines.push_back(received.substr(0, end));
    }
    if (!take_greeting(lines, with_dns, password)) {
        // Standard error went to the log file, so the reason for a failed start is found there and
        // not in the pipe.
        const std::string why = log();
        stop();
        throw std::runtime_error("sandbox did not start: " + why);
    }
}

SandboxProcess::~SandboxProcess() {
    // The process is gone before its log file is removed.
    stop();
    if (!m_log_file.empty())
        unlink(m_log_file.c_str());
}

void SandboxProcess::kill_hard() {
    stop_with(SIGKILL);
}

void SandboxProcess::stop() {
    stop_with(SIGTERM);
}

// All ways of ending the process meet here. Once it has been reaped, another call sends no signal
// and returns -1.
int SandboxProcess::stop_with(int signal_number) {
    int status = -1;
    if (m_pid > 0) {
        kill(m_pid, signal_number);
        const auto deadline = Clock::now() + stop_limit;
        pid_t reaped = 0;
        // waitpid gives 0 while the process still runs, so the loop ends when it was reaped, on an
        // error or at the deadline.
        while ((reaped = waitpid(m_pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (reaped == 0) {
            kill(m_pid, SIGKILL);
            // Waits without a limit, since SIGKILL cannot be caught or ignored.
            waitpid(m_pid, &status, 0);
        }
        // The system may give the number to another process after reaping, so it must not be
        // signalled again.
        m_pid = -1;
    }
    // Kept open until now so that the sandbox could still write to its standard output without
    // losing its reader.
    if (m_stdout >= 0) {
        close(m_stdout);
        m_stdout = -1;
    }
    return status;
}

std::string SandboxProcess::log() const {
    // Opened anew for each call, so a test can read the log while the sandbox is still adding to
    // it.
    std::ifstream file(m_log_file, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

#endif

} // namespace vexora::test
