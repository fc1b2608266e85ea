#include "cli_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace vexora::test {
namespace {

// A child that has not finished by then is killed, so a hanging command fails its test.
constexpr auto run_limit = std::chrono::seconds(120);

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
    std::vector<std::string> environment_texts;
    if (const char *path = std::getenv("PATH"))
        environment_texts.push_back(std::string("PATH=") + path);
    for (const auto &[name, value] : environment)
        environment_texts.push_back(name + "=" + value);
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

} // namespace vexora::test
