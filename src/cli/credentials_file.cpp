/*
 * Finds the credentials file, checks it and splits it into an account, a password and settings.
 * read_credentials_file walks the candidate paths in order, and the first one that is not simply
 * missing decides the result, good or bad. read_bounded checks the opened file and takes its
 * bytes; parse then fills a FileCredentials, whose problem string carries a failure from either
 * step. use_file_settings is a separate step that puts the parsed settings into the process
 * environment. On Windows there are no paths, no result and no settings to apply.
 */
#include "cli/credentials_file.h"

#include "api/client_state.h"
#include "text/escaped_text.h"
#include "transport/process_text.h"

#include <algorithm>
#include <iterator>

#ifndef _WIN32
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vexora::cli {
#ifndef _WIN32
namespace {

constexpr size_t file_limit = 4096;

struct FileSetting {
    std::string_view key, variable;
};
constexpr FileSetting file_settings[] = {
    {"api", "VEXORA_API_BASE_ADDRESS"}, {"ca_bundle", "VEXORA_CA_BUNDLE"}, {"dns_servers", "VEXORA_DNS_SERVERS"}};

// The file's bytes into text, or a problem; errno_found says why it could not be opened.
std::string read_bounded(const std::string &path, std::string &text, int &errno_found) {
    // Not blocking on a FIFO that nobody writes; a terminal never becomes the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Only a failed open sets errno_found. A file that opened but is refused leaves it 0, so the
    // caller does not mistake it for a missing one and move on.
    if (fd < 0) {
        errno_found = errno;
        return tsv_escape(path) + ": " + std::strerror(errno);
    }
    struct stat info {};
    std::string problem;
    // The checks run on the open descriptor, not the path, so the file judged is the file read
    // even if the path is replaced in between.
    if (fstat(fd, &info) != 0)
        problem = tsv_escape(path) + ": " + std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        problem = tsv_escape(path) + " is no regular file";
    else if (info.st_uid != geteuid())
        problem = tsv_escape(path) + " belongs to another user";
    else if ((info.st_mode & 077) != 0) {
        // Any group or other bit refuses the file: 0640 & 077 leaves 040, while 0600 leaves 0.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        problem = tsv_escape(path) + " can be read or changed by other users (mode " + mode + "): chmod 600 " +
                  tsv_escape(path);
    }
    // One byte more than the limit tells a full file from an oversized one: 4096 bytes pass, while
    // a longer file gives got = 4097 and is refused.
    text.resize(file_limit + 1);
    size_t got = 0;
    // A read may return fewer bytes than asked for, so the loop adds them up until end of file or
    // a full buffer. A problem found above skips it.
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
    if (problem.empty() && got > file_limit)
        problem = tsv_escape(path) + " is bigger than " + std::to_string(file_limit) + " bytes";
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(got), text.end(), '\0');
    text.resize(got);
    return problem;
}

// Reads the lines into the credentials; the problem names the line, never its text.
void parse(const std::string &path, const std::string &text, FileCredentials &out) {
    size_t start = 0;
    // Blank and comment lines count too, so the number matches what an editor shows. The first bad
    // line ends the loop.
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
        const size_t equals = line.find('=');
        // Without an equals sign, equals + 1 wraps round to 0 and value is the whole line; the
        // npos tests below keep it from being used.
        const std::string_view name = line.substr(0, equals), value = line.substr(equals + 1);
        const auto setting = std::find_if(std::begin(file_settings), std::end(file_settings),
                                          [&](const FileSetting &known) { return known.key == name; });
        if (equals != std::string_view::npos && (name == "account" || name == "password"))
            (name == "account" ? out.account : out.password) = value;
        else if (equals != std::string_view::npos && setting != std::end(file_settings))
            out.settings.emplace_back(setting->variable, value);
        else
            out.problem = tsv_escape(path) + ":" + std::to_string(number) +
                          ": not account=…, password=…, api=…, ca_bundle=… or dns_servers=…";
    }
    // An empty value counts as a missing line, so "password=" alone is refused here.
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
    // HOME is consulted only when XDG_CONFIG_HOME gives no absolute path, so at most one of the
    // two is listed.
    if (config.starts_with('/'))
        paths.push_back(config + "/vexora/credentials");
    else if (home.starts_with('/'))
        paths.push_back(home + "/.config/vexora/credentials");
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
        found.problem = read_bounded(path, text, errno_found);
        // Only a missing file lets the search go on. Any other failure, such as a denied open, is
        // returned, so a broken personal file is not silently passed over for the system one.
        if (!named && (errno_found == ENOENT || errno_found == ENOTDIR))
            continue;
        if (named && !found.problem.empty())
            found.problem = "VEXORA_CREDENTIALS_FILE: " + found.problem;
        if (found.problem.empty())
            parse(path, text, found);
        // The parsed values are copies of their own, so the raw text can be wiped now.
        wipe(text);
        // A bad third line can follow a password already stored from the second, so a refused file
        // gives back its problem and nothing else.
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
    // The last argument 0 keeps a variable that exists, even an empty one. For a key given twice
    // the first line therefore counts, whereas a repeated account or password takes the last.
    for (const auto &[variable, value] : file.settings)
        setenv(variable.c_str(), value.c_str(), 0);
#endif
}

} // namespace vexora::cli
