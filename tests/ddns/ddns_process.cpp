/*
 * Runs the vexora-ddns program as a child process in a scratch folder and gives tests the means to
 * talk to it. The constructor writes the key file and the credentials, forks, and polls the
 * child's log until it shows the port; the destructor ends the child. A test can build one message
 * with signed_update, hand it to udp_answers with port(), and consult log() when the answer
 * surprises. The shell helpers share no state with the process.
 */
#include "ddns_process.h"

#include "test_pki.h"

#include <ldns/ldns.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vexora::test {

// The command is placed between single quotes for sh -c, so it must hold none itself. The status
// stays -1 when popen fails; a command that runs out of time gives timeout's own 124.
ToolRun run_tool(const std::string &command) {
    ToolRun run;
    FILE *pipe = popen(("timeout 60 sh -c '" + command + "' 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    // Reads to end of file before pclose, so a tool that writes more than the pipe holds is not
    // left blocked.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

int free_loopback_port() {
    // Below the kernel's ephemeral range, so that no client's or other server's port 0 is given it
    // between this check and the server's own bind; free for TCP too, which name servers also take.
    std::random_device seed;
    std::uniform_int_distribution<int> below_ephemeral(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = below_ephemeral(seed);
        bool free = true;
        for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
            const int fd = socket(AF_INET, type, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
            free = free && fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0;
            if (fd >= 0)
                close(fd);
        }
        if (free)
            return port;
    }
    // No port passed in 200 tries; 0 tells the caller so.
    return 0;
}

bool have_tool(const std::string &name) {
    return run_tool("command -v " + name + " >/dev/null").status == 0;
}

// A record line that ldns cannot parse is left out of the update, and an empty vector comes back
// when signing or encoding fails.
std::vector<uint8_t> signed_update(const std::string &zone, const std::vector<std::string> &records,
                                   const std::string &key, const std::string &secret, uint16_t id) {
    ldns_rr_list *changes = ldns_rr_list_new();
    for (const std::string &line : records) {
        ldns_rr *rr = nullptr;
        if (ldns_rr_new_frm_str(&rr, line.c_str(), 0, nullptr, nullptr) == LDNS_STATUS_OK)
            ldns_rr_list_push_rr(changes, rr);
    }
    ldns_pkt *update =
        ldns_update_pkt_new(ldns_dname_new_frm_str((zone + ".").c_str()), LDNS_RR_CLASS_IN, nullptr, changes, nullptr);
    ldns_rr_list_deep_free(changes);
    // Set before signing, because the TSIG signature covers the message together with its id.
    ldns_pkt_set_id(update, id);
    std::vector<uint8_t> wire;
    uint8_t *bytes = nullptr;
    size_t size = 0;
    if (ldns_pkt_tsig_sign(update, (key + ".").c_str(), secret.c_str(), 300, "hmac-sha256.", nullptr) ==
            LDNS_STATUS_OK &&
        ldns_pkt2wire(&bytes, update, &size) == LDNS_STATUS_OK)
        wire.assign(bytes, bytes + size);
    // Still null when signing failed, since the encoding is then skipped; free accepts that.
    std::free(bytes);
    ldns_pkt_free(update);
    return wire;
}

std::vector<std::vector<uint8_t>> udp_answers(int port, const std::vector<uint8_t> &message, int times, int pause_ms) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::vector<std::vector<uint8_t>> answers;
    const auto receive = [&](int wait_ms) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, wait_ms) != 1)
            return false;
        std::vector<uint8_t> answer(65536);
        const ssize_t got = recv(fd, answer.data(), answer.size(), 0);
        if (got <= 0)
            return false;
        answer.resize(static_cast<size_t>(got));
        answers.push_back(std::move(answer));
        return true;
    };
    // One socket sends each copy, so the repeats share a source port like a client's resend. The
    // last copy is not waited for here: the loop below collects what is outstanding and gives up
    // at the first 20 s of silence, so fewer than `times` answers may come back.
    for (int i = 0; i < times; ++i) {
        sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        receive(i + 1 < times ? pause_ms : 0);
    }
    while (answers.size() < static_cast<size_t>(times) && receive(20000)) {
    }
    close(fd);
    return answers;
}

DdnsProcess::DdnsProcess(const std::string &key_lines, const std::string &base_url, const std::string &account,
                         const std::string &password, Credentials credentials) {
    const std::filesystem::path config = m_folder.path() / "config", data = m_folder.path() / "data";
    std::filesystem::create_directories(config / "vexora");
    std::filesystem::create_directories(data);
    m_data_home = data.string();
    const std::string keys = (config / "vexora" / "ddns-keys").string();
    std::ofstream(keys) << key_lines;
    chmod(keys.c_str(), 0600);
    m_log_file = (m_folder.path() / "ddns.log").string();

    // This is the child's whole environment; nothing is inherited, so settings of the user running
    // the tests cannot reach it.
    std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + config.string(), "XDG_DATA_HOME=" + data.string(),
                                            "HOME=" + m_folder.path().string(), "PATH=/usr/bin:/bin"};
    if (credentials == Credentials::file) {
        const std::string file = (config / "vexora" / "credentials").string();
        std::ofstream(file) << "account=" << account << "\npassword=" << password << "\napi=" << base_url
                            << "\nca_bundle=" << TestPki::shared().ca_file() << "\n";
        chmod(file.c_str(), 0600);
    } else {
        environment.insert(environment.end(),
                           {"VEXORA_API_BASE_ADDRESS=" + base_url, "VEXORA_CA_BUNDLE=" + TestPki::shared().ca_file(),
                            "VEXORA_ACCOUNT=" + account, "VEXORA_PASSWORD=" + password});
    }
    m_pid = fork();
    if (m_pid == 0) {
        const int log = open(m_log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log, STDERR_FILENO);
        std::vector<char *> env;
        for (const std::string &setting : environment)
            env.push_back(const_cast<char *>(setting.c_str()));
        env.push_back(nullptr);
        const char *argv[] = {VEXORA_DDNS_PATH, "--listen", "127.0.0.1:0", nullptr};
        execve(VEXORA_DDNS_PATH, const_cast<char **>(argv), env.data());
        // Reached only when execve failed. _exit skips the exit handlers and buffer flushes that
        // belong to the parent test program.
        _exit(127);
    }
    // Port 0 lets the kernel choose, so the log is the only place to learn the number: 200 looks,
    // 50 ms apart, make the 10 s.
    for (int i = 0; i < 200 && m_port == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string text = log();
        const size_t at = text.find("listening on 127.0.0.1:");
        // The newline must be there too: a half-written line could show 4312 as 43. The number
        // starts 23 characters on, the length of the searched text.
        if (at != std::string::npos && text.find('\n', at) != std::string::npos)
            m_port = std::stoi(text.substr(at + 23));
    }
    // The child is ended here because a constructor that throws gets no destructor call. The log
    // is read first, while the folder still exists.
    if (m_port == 0) {
        const std::string text = log();
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        throw std::runtime_error("vexora-ddns did not listen: " + text);
    }
}

DdnsProcess::~DdnsProcess() {
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // After the loop has reaped the child, waitpid returns -1 here, not 0, so SIGKILL goes only to
    // a child that outlasted the 5 s and never to a reused pid.
    if (waitpid(m_pid, &status, WNOHANG) == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
}

// Opens the file afresh at each call, so it shows what the child has written by then; a file not
// yet created gives an empty string.
std::string DdnsProcess::log() const {
    std::ifstream in(m_log_file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace vexora::test
