/*
 * Gets a program its account and password, from a private file, the environment or standard input,
 * and hands them to client_state(). start_with_account drives it: credentials_file_wanted decides
 * whether a file is read at all, use_file_settings copies the file's other settings into the
 * environment, the transport and the API are configured from there, and read_credentials comes
 * last. That order matters, since the configuring steps read only the environment. Failures travel
 * as one-line texts, empty for success, and the buffers a password passed through are overwritten
 * on success and failure alike.
 */
#include "api/credentials_file.h"

#include "api/call_api.h"
#include "api/client_state.h"
#include "text/escaped_text.h"
#include "text/process_text.h"
#include "transport/secure_zero.h"
#include "transport/transport_settings.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <span>

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef _WIN32
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vexora {
namespace {

// The end of read_private_file: got bytes were read into text, one more than file_limit at most;
// the rest of the buffer is wiped.
std::string finish_read(const std::string &path, size_t file_limit, size_t got, std::string &text,
                        std::string problem) {
    // The callers offer a buffer of file_limit + 1 bytes, so a full one proves the file too big:
    // with a limit of 4096, a file of 5000 bytes gives got = 4097 and is refused, one of 4096
    // passes.
    if (problem.empty() && got > file_limit)
        problem = tsv_escape(path) + " is bigger than " + std::to_string(file_limit) + " bytes";
    // Done before the resize, which would leave bytes past the new end untouched. The got bytes
    // stay in text even beside a problem, so wiping them is the caller's part.
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(got), text.end(), '\0');
    text.resize(got);
    return problem;
}

} // namespace

#ifdef _WIN32
// Windows has no mode bits: a file in the user's profile is the user's by its inherited access list,
// which is what the owner-only check stands for there; the rest is checked alike.
std::string read_private_file(const std::string &path, size_t file_limit, std::string &text, int &errno_found) {
    // Sharing for reading only: while this handle is open nobody can open the file for writing or
    // delete it, so the bytes come from one state of the file.
    const HANDLE file = CreateFileW(text_to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const bool absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        // Mapped to errno values so that callers can tell an absent file from an unreadable one in
        // the same way on every platform.
        errno_found = absent ? ENOENT : EACCES;
        return tsv_escape(path) + (absent ? ": No such file or directory" : ": cannot be opened");
    }
    std::string problem;
    BY_HANDLE_FILE_INFORMATION info{};
    // A pipe or console opens under a path too, but has no size or end to rely on.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        problem = tsv_escape(path) + " is no regular file";
    text.resize(file_limit + 1);
    size_t got = 0;
    while (problem.empty() && got < text.size()) {
        DWORD n = 0;
        if (!ReadFile(file, text.data() + got, static_cast<DWORD>(text.size() - got), &n, nullptr))
            problem = tsv_escape(path) + ": cannot be read";
        if (n == 0)
            break;
        got += n;
    }
    CloseHandle(file);
    return finish_read(path, file_limit, got, text, problem);
}
#else
std::string read_private_file(const std::string &path, size_t file_limit, std::string &text, int &errno_found) {
    // Not blocking on a FIFO that nobody writes; a terminal never becomes the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Set only when the open fails. A file that opened and was then refused leaves it alone,
        // so the caller does not take it for absent.
        errno_found = errno;
        return tsv_escape(path) + ": " + std::strerror(errno);
    }
    struct stat info {};
    std::string problem;
    // Asked of the descriptor, not the path: the file checked is then the file read, even if the
    // path is pointed elsewhere in between. The owner must be the effective user, so root is
    // refused a file that belongs to an ordinary user.
    if (fstat(fd, &info) != 0)
        problem = tsv_escape(path) + ": " + std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        problem = tsv_escape(path) + " is no regular file";
    else if (info.st_uid != geteuid())
        problem = tsv_escape(path) + " belongs to another user";
    else if ((info.st_mode & 077) != 0) {
        // Four octal digits and the terminator fit. The mask drops the file type: 0100640 is shown
        // as 0640, and was refused because 0640 & 077 is 040.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        problem = tsv_escape(path) + " can be read or changed by other users (mode " + mode + "): chmod 600 " +
                  tsv_escape(path);
    }
    text.resize(file_limit + 1);
    size_t got = 0;
    // A read may return less than asked for, so it goes on until the end of the file or a full
    // buffer. With a problem already found nothing is read and got stays 0.
    while (problem.empty() && got < text.size()) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            problem = tsv_escape(path) + ": " + std::strerror(errno);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return finish_read(path, file_limit, got, text, problem);
}

namespace {

constexpr size_t credentials_limit = 4096;

struct FileSetting {
    std::string_view key, variable;
};
// The keys allowed besides account and password. The message in parse spells them out, so a new
// key has to be added there as well.
constexpr FileSetting file_settings[] = {
    {"api", "VEXORA_API_BASE_ADDRESS"}, {"ca_bundle", "VEXORA_CA_BUNDLE"}, {"dns_servers", "VEXORA_DNS_SERVERS"}};

// Reads the lines into the credentials; the problem names the line, never its text.
void parse(const std::string &path, const std::string &text, FileCredentials &out) {
    size_t start = 0;
    for (int number = 1; start < text.size() && out.problem.empty(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        // The first "=" splits the line, so a value may hold more of them: "password=a=b" gives
        // "a=b", and spaces are kept. Without one, equals + 1 wraps to 0 and value is the whole
        // line, which the tests on equals below then refuse.
        const size_t equals = line.find('=');
        const std::string_view name = line.substr(0, equals), value = line.substr(equals + 1);
        const auto setting = std::find_if(std::begin(file_settings), std::end(file_settings),
                                          [&](const FileSetting &known) { return known.key == name; });
        // A repeated account or password replaces the earlier one. A repeated setting is appended,
        // and use_file_settings lets the first one win.
        if (equals != std::string_view::npos && (name == "account" || name == "password"))
            (name == "account" ? out.account : out.password) = value;
        else if (equals != std::string_view::npos && setting != std::end(file_settings))
            out.settings.emplace_back(setting->variable, value);
        else
            out.problem = tsv_escape(path) + ":" + std::to_string(number) +
                          ": not account=…, password=…, api=…, ca_bundle=… or dns_servers=…";
    }
    if (out.problem.empty() && (out.account.empty() || out.password.empty()))
        out.problem = tsv_escape(path) + " needs an account= and a password= line";
}

} // namespace
#endif

std::vector<std::string> credentials_file_paths() {
    std::vector<std::string> paths;
#ifndef _WIN32
    if (const std::string named = environment_value("VEXORA_CREDENTIALS_FILE").value_or(""); !named.empty())
        return {named};
    // XDG: a relative XDG_CONFIG_HOME is ignored.
    const std::string config = environment_value("XDG_CONFIG_HOME").value_or("");
    const std::string home = environment_value("HOME").value_or("");
    if (config.starts_with('/'))
        paths.push_back(config + "/vexora/credentials");
    else if (home.starts_with('/'))
        paths.push_back(home + "/.config/vexora/credentials");
    // Last in the list, so a file in root's own configuration folder is preferred.
    if (geteuid() == 0)
        paths.push_back("/etc/vexora/credentials");
#endif
    return paths;
}

std::optional<FileCredentials> read_credentials_file() {
#ifndef _WIN32
    const bool named = !environment_value("VEXORA_CREDENTIALS_FILE").value_or("").empty();
    for (const std::string &path : credentials_file_paths()) {
        std::string text;
        int errno_found = 0;
        FileCredentials found;
        found.problem = read_private_file(path, credentials_limit, text, errno_found);
        // Only absence moves on to the next path. A file that exists but is refused ends the
        // search with its problem, and so does a missing file that was named.
        if (!named && (errno_found == ENOENT || errno_found == ENOTDIR))
            continue;
        if (named && !found.problem.empty())
            found.problem = "VEXORA_CREDENTIALS_FILE: " + found.problem;
        if (found.problem.empty())
            parse(path, text, found);
        wipe(text);
        // A refused file gives out its problem and nothing else, even when parse had already taken
        // in good lines before the bad one.
        if (!found.problem.empty()) {
            wipe(found.password);
            found.account.clear();
            found.settings.clear();
        }
        return found;
    }
#endif
    return std::nullopt;
}

void use_file_settings([[maybe_unused]] const FileCredentials &file) {
#ifndef _WIN32
    // The final 0 keeps a variable that exists, even an empty one. As setenv changes the
    // environment of the whole process, this belongs before any other thread reads it.
    for (const auto &[variable, value] : file.settings)
        setenv(variable.c_str(), value.c_str(), 0);
#endif
}

namespace {

// The first line of standard input, without its line end, into line (a buffer of the caller's):
// read a byte at a time from the descriptor, so that no input buffer of the C or C++ library keeps
// a copy of the password, or of the input after it. Its length, or nullopt with a reason.
std::optional<size_t> read_secret_line(std::span<char> line, std::string &reason) {
    size_t length = 0;
    bool any = false; // a byte, the line end included
    for (;;) {
        char c = 0;
#ifdef _WIN32
        DWORD got = 0;
        const bool read = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got == 1;
#else
        ssize_t got = 0;
        do
            got = ::read(STDIN_FILENO, &c, 1);
        while (got < 0 && errno == EINTR);
        const bool read = got == 1;
#endif
        if (!read)
            break;
        any = true;
        if (c == '\n')
            break;
        // Tested before storing: a line of exactly line.size() bytes passes when its end follows,
        // one byte more is refused. A "\r" counts towards the size.
        if (length == line.size()) {
            reason = "--password-stdin: the line is longer than " + std::to_string(line.size()) + " bytes";
            return std::nullopt;
        }
        line[length++] = c;
    }
    // Separates an empty line, which is a result of length 0, from input that ended or failed
    // before its first byte. A last line without "\n" is accepted.
    if (!any) {
        reason = "--password-stdin: no line on standard input";
        return std::nullopt;
    }
    if (length > 0 && line[length - 1] == '\r')
        --length;
    return length;
}

} // namespace

std::optional<FileCredentials> credentials_file_wanted(bool password_stdin) {
    const std::optional<std::string> account = environment_value("VEXORA_ACCOUNT");
    // Any one of the three keeps the file out, so an account from one source is never paired with
    // a password from the other.
    if ((!account || account->empty()) && !password_stdin && !environment_value("VEXORA_PASSWORD"))
        return read_credentials_file();
    return std::nullopt;
}

std::string read_credentials(bool password_stdin, std::optional<FileCredentials> &file, std::string_view program) {
    // A wanted file is final: its problem is returned without trying the environment. The wipe
    // leaves its password empty, so the same object cannot serve a second call.
    if (file) {
        if (file->problem.empty())
            client_state().set_credentials(file->account, file->password);
        wipe(file->password);
        return file->problem;
    }
    const std::optional<std::string> account = environment_value("VEXORA_ACCOUNT");
    if (!account || account->empty())
        return "set VEXORA_ACCOUNT to the account's e-mail address, or write the credentials file (see " +
               std::string(program) + " --help)";
    if (password_stdin) {
        // The line's one copy is the credentials' own: the buffer is overwritten however it ends.
        std::array<char, 4096> line;
        std::string reason;
        const std::optional<size_t> length = read_secret_line(line, reason);
        // The view points into line, so the credentials must be set before the buffer is
        // overwritten below.
        if (length)
            client_state().set_credentials(*account, std::string_view(line.data(), *length));
        secure_zero(line.data(), line.size());
        return reason;
    }
    std::optional<std::string> password = environment_value("VEXORA_PASSWORD");
    if (!password)
        return "set VEXORA_PASSWORD, or pass the password on standard input with --password-stdin";
    client_state().set_credentials(*account, *password);
    wipe(*password);
    return {};
}

std::string start_with_account(std::string_view lifetime_problem, bool with_credentials, bool password_stdin,
                               std::string_view program) {
    std::optional<FileCredentials> file =
        with_credentials ? credentials_file_wanted(password_stdin) : std::optional<FileCredentials>();
    if (file)
        use_file_settings(*file);
    // The list is built in order before the loop looks at it, so both configuring steps run even
    // when lifetime_problem is set; the order decides which problem is reported.
    for (const std::string &problem :
         {std::string(lifetime_problem), configure_transport_from_environment(), configure_api_from_environment()})
        if (!problem.empty()) {
            // This return never reaches read_credentials, which otherwise does the wiping.
            if (file)
                wipe(file->password);
            return problem;
        }
    return with_credentials ? read_credentials(password_stdin, file, program) : std::string();
}

} // namespace vexora
