/*
 * Turns the program's arguments and two environment variables into one SandboxOptions, and writes
 * the usage and version texts. parse_options walks the arguments once, left to right, and stops at
 * the first error or at a help or version request; read_number checks the numeric values on the
 * way. The passwords are settled after the walk, and last come the rules that tie several options
 * together. Failure is told through the error string alone, which main reads only after help and
 * version.
 */
#include "sandbox_options.h"

#include "name_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

namespace vexora::sandbox {
namespace {

// Higher than the default --max-records of 200000, so more than 199998 seeds also need that limit
// raised to pass the last check in parse_options.
constexpr long max_seed_records = 1000000;

// Every option that takes a value; anything else is unknown, whatever follows it.
constexpr std::string_view options_with_values[] = {
    "--cert",     "--key",          "--account",     "--password-file", "--state",           "--port",
    "--dns-port", "--seed-records", "--max-records", "--max-domains",   "--max-connections", "--max-log-mb"};

// A password file is read up to this many bytes: its first line must end within them.
constexpr size_t password_file_limit = 4096;

// The first line of the file, without its line end, into password; else the one-line reason it
// is refused. Only a regular file is read, and at most the limit of it: a device such as
// /dev/zero is never read without end, nor a FIFO nobody writes waited on.
std::string read_password_file(const std::string &path, std::string &password, std::string &warning) {
    const std::string named = "--password-file " + path;
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The file type is then tested on this descriptor,
    // not on the path, so that what is tested is what is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "cannot read " + named + ": " + std::strerror(errno);
    struct stat info {};
    std::string problem;
    std::string text(password_file_limit, '\0');
    size_t got = 0;
    if (fstat(fd, &info) != 0)
        problem = "cannot read " + named + ": " + std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        problem = named + " is not a regular file";
    // One read may return less than asked for, so this goes on until a line end is in the buffer,
    // the buffer is full or the file ends. A problem found above keeps it from starting.
    while (problem.empty() && got < text.size() &&
           std::string_view(text.data(), got).find('\n') == std::string_view::npos) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            problem = "cannot read " + named + ": " + std::strerror(errno);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // The reasons were put into words before this close, which may set errno anew.
    close(fd);
    if (!problem.empty())
        return problem;
    text.resize(got);
    const size_t end = text.find('\n');
    // A full buffer without a line end may hold only part of the line, and a cut password must not
    // pass for the whole one. So 4095 bytes without a line end are accepted, 4096 are not.
    if (end == std::string::npos && got == password_file_limit)
        return "the first line of " + named + " is longer than " + std::to_string(password_file_limit) + " bytes";
    if (got == 0)
        return "cannot read a password line from " + named + ": it is empty";
    // Without a line end, end is npos and substr takes the whole text. A file that holds only a
    // line end gives an empty password, which parse_options refuses later.
    password = text.substr(0, end);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    // As ssh does for keys: what others may read or change is no secret.
    if ((info.st_mode & 077) != 0) {
        // Mode 0644 warns, as 0644 & 077 is 044; mode 0600 gives 0 and does not. The mask 07777
        // leaves at most four octal digits, which fit the buffer.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        warning = named + " can be read or changed by other users (mode " + mode + "): chmod 600 " + path;
    }
    return {};
}

// A whole number in [low, high], or an error naming the option.
template <class Number>
void read_number(const std::string &option, const std::string &value, std::uint64_t low, std::uint64_t high,
                 Number &into, std::string &error) {
    // A refused value leaves into as it was. No sign is accepted, so the -1 that marks dns_port
    // and seed_records as not asked for cannot be typed. The cast is unchecked: high has to fit
    // Number.
    const auto number = parse_whole_number(value);
    if (!number || *number < low || *number > high)
        error = option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high);
    else
        into = static_cast<Number>(*number);
}

} // namespace

SandboxOptions parse_options(const std::vector<std::string> &args, std::string &error) {
    SandboxOptions options;
    std::string password_file;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
        if (arg == "--version" || arg == "-V") {
            options.version = true;
            return options;
        }
        // The cut at '=' keeps the password out of the message: --password=abc is reported as
        // --password. Without '=', find gives npos and the whole argument is named.
        if (arg == "--password" || arg.starts_with("--password=") || arg == "--other-password" ||
            arg.starts_with("--other-password=")) {
            error = arg.substr(0, arg.find('=')) +
                    " is refused: every user of the machine can read a program's arguments; use --password-file "
                    "FILE or " +
                    password_variable + " (" + other_password_variable + " for the second account)";
            return options;
        }
        // Names must match whole, so --port=8443 is unknown. An entry in the list also needs a
        // branch below, or its value would be swallowed without effect.
        if (std::find(std::begin(options_with_values), std::end(options_with_values), arg) ==
            std::end(options_with_values)) {
            error = (arg.starts_with("-") ? "unknown option: " : "unknown argument: ") + arg;
            return options;
        }
        if (i + 1 >= args.size()) {
            error = "missing value after " + arg;
            return options;
        }
        // The next argument is taken whatever it looks like: after --cert, --help is a file name.
        // An option given twice keeps its last value.
        const std::string &value = args[++i];
        if (arg == "--cert") {
            options.cert_file = value;
        } else if (arg == "--key") {
            options.key_file = value;
        } else if (arg == "--account") {
            options.account = value;
        } else if (arg == "--password-file") {
            password_file = value;
        } else if (arg == "--state") {
            options.state_file = value;
        } else if (arg == "--port") {
            read_number(arg, value, 0, 65535, options.port, error);
        } else if (arg == "--dns-port") {
            read_number(arg, value, 0, 65535, options.dns_port, error);
        } else if (arg == "--seed-records") {
            read_number(arg, value, 0, max_seed_records, options.seed_records, error);
        } else if (arg == "--max-records") {
            read_number(arg, value, 1, 100000000, options.max_records, error);
        } else if (arg == "--max-domains") {
            read_number(arg, value, 1, 1000000, options.max_domains, error);
        } else if (arg == "--max-connections") {
            read_number(arg, value, 1, 100000, options.max_connections, error);
        } else if (arg == "--max-log-mb") {
            read_number(arg, value, 1, 1000000, options.max_log_mb, error);
        }
        if (!error.empty())
            return options;
    }
    // A password file wins over the environment variable, which is then not looked at.
    // password_set makes main print password_not_shown in place of the password.
    if (!password_file.empty()) {
        error = read_password_file(password_file, options.password, options.warning);
        if (!error.empty()) {
            options.usage_error = false;
            return options;
        }
        options.password_set = true;
    } else if (const char *password = std::getenv(password_variable)) {
        // A variable that is set but empty still replaces the default, and then fails the
        // non-empty check below.
        options.password = password;
        options.password_set = true;
    }
    if (const char *password = std::getenv(other_password_variable))
        options.other_password = password;

    // The two emptiness tests differ exactly when one of the pair is missing. Further down, the 2
    // stands for the seeded domain's NS records: under the default limit 199998 seeds pass and
    // 199999 do not.
    if (options.cert_file.empty() != options.key_file.empty())
        error = "--cert and --key go together (without both, the sandbox makes a throwaway certificate)";
    else if (options.account.empty() || options.password.empty() || options.other_password.empty())
        error = "accounts need a non-empty e-mail address and password";
    else if (options.account == other_account)
        error = std::string("--account must differ from the second account, ") + other_account;
    else if (options.seed_records >= 0 && static_cast<std::size_t>(options.seed_records) + 2 > options.max_records)
        error = "--seed-records N makes a domain of N + 2 records, more than --max-records allows";
    return options;
}

std::string version_text() {
    return std::string("vexora-sandbox ") + VEXORA_SANDBOX_VERSION + "\n";
}

// The default numbers are written out by hand, so a default changed in SandboxOptions has to be
// changed here too.
std::string usage_text() {
    // "Usage:" as help2man reads it for the manual page's synopsis.
    return "Usage: vexora-sandbox [--cert FILE --key FILE] [options]\n"
           "\n"
           "A local stand-in for the Vexora DNS API over HTTPS on 127.0.0.1, with a demo account.\n"
           "Once ready it prints \"listening on https://127.0.0.1:PORT/\", then the demo account's\n"
           "e-mail address and password (one you set is not shown), on standard output; one line per\n"
           "request goes to standard error.\n"
           "\n"
           "  --cert FILE            server certificate (PEM) for 127.0.0.1; without --cert and --key,\n"
           "                         a throwaway CA and certificate are made in a new folder only the\n"
           "                         user can read (under TMPDIR, else /tmp), the line \"CA for\n"
           "                         VEXORA_CA_BUNDLE: FILE\" comes first, and the folder goes when the\n"
           "                         sandbox stops\n"
           "  --key FILE             its private key (PEM)\n"
           "  --port N               port to listen on; 0 or none: a free port\n"
           "  --dns-port N           also answer DNS for the zones on 127.0.0.1 port N, UDP and TCP\n"
           "                         (0: a free one), printed last as \"dns on 127.0.0.1:N\"\n"
           "  --account EMAIL        the demo account's e-mail address (default demo@vexora.example)\n"
           "  --password-file FILE   the demo account's password: the first line of FILE; else the\n"
           "                         environment variable " +
           std::string(password_variable) +
           ", else vexora-demo\n"
           "                         (--password is refused: arguments are visible to every user)\n"
           "  " +
           other_password_variable +
           "\n"
           "                         environment variable: the password of the second account,\n"
           "                         " +
           other_account +
           ", which owns one domain (default vexora-other)\n"
           "  --state FILE           keep the zones in this SQLite file: every change is committed\n"
           "                         before its reply, and a restart on the file serves the same zones\n"
           "                         and ids; a new file starts with the demo zones (default: memory only)\n"
           "  --seed-records N       add a domain to the demo account holding N generated records\n"
           "                         and its two NS records at @\n"
           "  --max-records N        records per domain (default 200000)\n"
           "  --max-domains N        domains per account (default 1000)\n"
           "  --max-connections N    connections served at once; more wait to be accepted (default 1000)\n"
           "  --max-log-mb N         the request log stops after N MiB (default 64)\n"
           "  --help                 this text\n"
           "  --version              the version\n"
           "\n"
           "A request's headers must arrive within 5 s, its body within 5 s after them, and an idle\n"
           "connection is closed after 5 s. SIGINT, SIGTERM or SIGHUP stops the server, leaving the whole\n"
           "state in the --state FILE (while it runs, FILE and FILE-wal hold it together).\n";
}

} // namespace vexora::sandbox
