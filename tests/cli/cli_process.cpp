#include "cli_process.h"

#include "address_sanitizer.h"

#include "text/process_text.h"

#include <chrono>
#include <stdexcept>

#ifdef _WIN32
#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <thread>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vexora::test {
namespace {

// A child that has not finished by then is killed, so a hanging command fails its test. Under the
// sanitizers a command runs several times slower: the large-zone apply sends 10,000 requests.
constexpr auto run_limit = std::chrono::seconds(address_sanitizer ? 500 : 120);

// The given variables, and the few of the test's own that any program needs to start.
std::vector<std::string> child_environment(const Environment &environment) {
#ifdef _WIN32
    // Winsock and the C runtime need the system's folders; CURL_SSL_BACKEND is the run's choice of
    // TLS back end (wine's Schannel cannot be trusted to check the test CA).
    static const char *const passed[] = {"PATH", "SystemRoot", "SystemDrive",     "windir",
                                         "TEMP", "TMP",        "CURL_SSL_BACKEND"};
#else
    static const char *const passed[] = {"PATH"};
#endif
    std::vector<std::string> texts;
    for (const char *name : passed)
        if (const std::optional<std::string> value = environment_value(name); value && !environment.contains(name))
            texts.push_back(std::string(name) + "=" + *value);
    for (const auto &[name, value] : environment)
        texts.push_back(name + "=" + value);
    return texts;
}

#ifdef _WIN32
class Handle {
public:
    Handle() = default;
    ~Handle() { close(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE *out() { return &m_handle; }
    HANDLE get() const { return m_handle; }
    void close() {
        if (m_handle)
            CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle = nullptr;
};

struct Pipe {
    Handle read, write;
    Pipe() {
        if (!CreatePipe(read.out(), write.out(), nullptr, 0))
            throw std::runtime_error("pipe");
    }
};

// The command line that MSVCRT and CommandLineToArgvW split back into exactly these arguments:
// an argument with a blank or a quote (or none at all) is quoted; backslashes stand for
// themselves unless a quote follows them, so before a quote, and before the closing one, each is
// doubled.
std::wstring command_line(const std::vector<std::string> &arguments) {
    std::wstring line;
    for (const std::string &argument : arguments) {
        const std::wstring wide = text_to_wide(argument);
        if (!line.empty())
            line += L' ';
        if (!wide.empty() && wide.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += wide;
            continue;
        }
        line += L'"';
        size_t backslashes = 0;
        for (const wchar_t c : wide) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, L'\\');
        line += L'"';
    }
    return line;
}

// NAME=VALUE entries, each ended by a null and the whole by another, sorted by name without
// regard to case as Windows keeps its own.
std::wstring environment_block(const std::vector<std::string> &entries) {
    std::vector<std::wstring> wide;
    for (const std::string &entry : entries)
        wide.push_back(text_to_wide(entry));
    const auto name = [](const std::wstring &entry) { return entry.substr(0, entry.find(L'=')); };
    std::sort(wide.begin(), wide.end(), [&](const std::wstring &a, const std::wstring &b) {
        return _wcsicmp(name(a).c_str(), name(b).c_str()) < 0;
    });
    std::wstring block;
    for (const std::wstring &entry : wide)
        block += entry + L'\0';
    return block + L'\0';
}

void read_all(HANDLE from, std::string &into) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0)
        into.append(buffer, got);
}

// Standard output and error are in text mode there: each "\n" arrives as "\r\n". The tests compare
// the text; windows.cli_under_wine compares the bytes.
std::string without_text_mode(std::string text) {
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            text[kept++] = text[i];
    text.resize(kept);
    return text;
}

} // namespace

CliRun run_cli(const std::vector<std::string> &arguments, const Environment &environment, const CliStart &start) {
    if (start.output_on_terminal || start.input_on_terminal)
        throw std::runtime_error("no pseudo-terminal for a test on Windows");
    // Made absolute while the working folder is still the build's (a path from the root names a
    // folder on the current drive there).
    static const std::wstring program = std::filesystem::absolute(VEXORA_CLI_PATH).wstring();
    std::vector<std::string> argument_texts{wide_to_text(program)};
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    std::wstring line = command_line(argument_texts);
    std::wstring block = environment_block(child_environment(environment));
    const std::wstring folder = text_to_wide(start.working_directory);

    Pipe in, out, err;
    PROCESS_INFORMATION started{};
    {
        // The child's ends are inheritable only while this child is made, so that a child another
        // thread starts meanwhile holds none of them (its output would never end).
        static std::mutex inheriting;
        const std::lock_guard<std::mutex> guard(inheriting);
        STARTUPINFOW info{};
        info.cb = sizeof info;
        info.dwFlags = STARTF_USESTDHANDLES;
        info.hStdInput = in.read.get();
        info.hStdOutput = out.write.get();
        info.hStdError = err.write.get();
        for (const HANDLE handle : {info.hStdInput, info.hStdOutput, info.hStdError})
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        // No console: the program talks through the pipes, and under wine every console is a
        // process of its own (conhost), which doubled each run's cost and slowed every other wine
        // program of the test run.
        const bool made = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                         CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, block.data(),
                                         folder.empty() ? nullptr : folder.c_str(), &info, &started);
        in.read.close();
        out.write.close();
        err.write.close();
        if (!made)
            throw std::runtime_error("cannot start " VEXORA_CLI_PATH ": error " + std::to_string(GetLastError()));
    }
    CloseHandle(started.hThread);

    // A thread for each pipe, so that a child filling one while the other waits never stalls.
    CliRun run;
    std::thread writer([&] {
        DWORD written = 0;
        for (size_t done = 0; done < start.standard_input.size(); done += written)
            if (!WriteFile(in.write.get(), start.standard_input.data() + done,
                           static_cast<DWORD>(start.standard_input.size() - done), &written, nullptr))
                break;
        in.write.close();
    });
    std::thread out_reader([&] { read_all(out.read.get(), run.out); });
    std::thread err_reader([&] { read_all(err.read.get(), run.err); });
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(run_limit).count();
    const bool exited = WaitForSingleObject(started.hProcess, static_cast<DWORD>(limit)) == WAIT_OBJECT_0;
    if (!exited) {
        TerminateProcess(started.hProcess, 1);
        WaitForSingleObject(started.hProcess, INFINITE);
    }
    writer.join();
    out_reader.join();
    err_reader.join();
    DWORD code = 0;
    run.status = exited && GetExitCodeProcess(started.hProcess, &code) ? static_cast<int>(code) : -1;
    CloseHandle(started.hProcess);
    run.out = without_text_mode(std::move(run.out));
    run.err = without_text_mode(std::move(run.err));
    return run;
}

#else
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe2(fd, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
    }
    ~Pipe() {
        close_end(0);
        close_end(1);
    }
    void close_end(int end) {
        if (fd[end] >= 0)
            close(fd[end]);
        fd[end] = -1;
    }
};

} // namespace

CliRun run_cli(const std::vector<std::string> &arguments, const Environment &environment, const CliStart &start) {
    const std::string &standard_input = start.standard_input;
    std::signal(SIGPIPE, SIG_IGN);
    Pipe in, out, err;
    if (start.output_on_terminal || start.input_on_terminal) {
        // The terminal's controller stands where the pipe's read end was; the child gets its other side.
        const int controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0)
            throw std::runtime_error("pseudo-terminal");
        const int device = open(ptsname(controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (device < 0)
            throw std::runtime_error("pseudo-terminal device");
        out.close_end(0);
        out.close_end(1);
        out.fd[0] = controller;
        out.fd[1] = device;
        if (start.input_on_terminal) {
            in.close_end(0);
            in.close_end(1);
            in.fd[0] = fcntl(device, F_DUPFD_CLOEXEC, 0);
            in.fd[1] = fcntl(controller, F_DUPFD_CLOEXEC, 0);
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    if (!start.working_directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, start.working_directory.c_str());

    std::vector<std::string> argument_texts{VEXORA_CLI_PATH};
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment_texts = child_environment(environment);
    std::vector<char *> argv, envp;
    for (std::string &text : argument_texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    for (std::string &text : environment_texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, VEXORA_CLI_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " VEXORA_CLI_PATH);
    in.close_end(0);
    out.close_end(1);
    err.close_end(1);

    CliRun run;
    size_t written = 0;
    if (standard_input.empty())
        in.close_end(1);
    const auto deadline = std::chrono::steady_clock::now() + run_limit;
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        pollfd watched[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in.fd[1], POLLOUT, 0}};
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(watched, 3, 200) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = read(watched[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? run.out : run.err).append(buffer, n);
            else if (n == 0 || errno != EINTR)
                (i == 0 ? out : err).close_end(0);
        }
        if (watched[2].revents & POLLOUT) {
            const ssize_t n = write(in.fd[1], standard_input.data() + written, standard_input.size() - written);
            written += n > 0 ? n : 0;
            if (n < 0 || written == standard_input.size())
                in.close_end(1);
        } else if (watched[2].revents & (POLLERR | POLLHUP)) {
            in.close_end(1);
        }
    }
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return run;
}
#endif

} // namespace vexora::test
