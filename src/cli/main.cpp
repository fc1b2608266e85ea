// vexora-cli: the client's operations from a shell.

#include "api/call_api.h"
#include "api/client_state.h"
#include "api/process_objects.h"
#include "cli/cli_arguments.h"
#include "cli/cli_commands.h"
#include "cli/credentials_file.h"
#include "text/escaped_text.h"
#include "transport/process_text.h"
#include "transport/secure_zero.h"
#include "transport/web_request.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace vexora;
using namespace vexora::cli;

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
        if (length == line.size()) {
            reason = "--password-stdin: the line is longer than " + std::to_string(line.size()) + " bytes";
            return std::nullopt;
        }
        line[length++] = c;
    }
    if (!any) {
        reason = "--password-stdin: no line on standard input";
        return std::nullopt;
    }
    if (length > 0 && line[length - 1] == '\r')
        --length;
    return length;
}

// The credentials file, when the environment and the command line give no credentials.
std::optional<FileCredentials> credentials_file_wanted(bool password_stdin) {
    const std::optional<std::string> account = environment_value("VEXORA_ACCOUNT");
    if ((!account || account->empty()) && !password_stdin && !environment_value("VEXORA_PASSWORD"))
        return read_credentials_file();
    return std::nullopt;
}

// Sets the credentials from the file, the environment or standard input; an error text when they
// are missing. The file's password is wiped.
std::string read_credentials(bool password_stdin, std::optional<FileCredentials> &file) {
    if (file) {
        if (file->problem.empty())
            client_state().set_credentials(file->account, file->password);
        wipe(file->password);
        return file->problem;
    }
    const std::optional<std::string> account = environment_value("VEXORA_ACCOUNT");
    if (!account || account->empty())
        return "set VEXORA_ACCOUNT to the account's e-mail address, or write the credentials file (see "
               "vexora-cli --help)";
    if (password_stdin) {
        // The line's one copy is the credentials' own: the buffer is overwritten however it ends.
        std::array<char, 4096> line;
        std::string reason;
        const std::optional<size_t> length = read_secret_line(line, reason);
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

// One line, so that the mistake is not lost above the whole help; the words it quotes from the
// command line are escaped, as the caller may have passed any bytes.
int usage_error(const Streams &io, const std::string &message) {
    io.err << (message.starts_with("usage: ") ? "" : "vexora-cli: ") << tsv_escape(message)
           << "\nsee vexora-cli --help\n";
    return exit_usage;
}

} // namespace

int main(int argc, char **argv) {
    const Streams io{std::cout, std::cerr};
#ifdef _WIN32
    // Table output holds Chinese text: the console is told it is UTF-8.
    SetConsoleOutputCP(CP_UTF8);
#endif
    const ParsedArguments parsed = parse_arguments(command_line_arguments(argc, argv));
    if (!parsed.error.empty())
        return usage_error(io, parsed.error);
    const Invocation &call = parsed.invocation;
    if (call.help) {
        std::cout << (call.command ? command_help(*call.command) : usage_text());
        return exit_ok;
    }
    if (call.version) {
        std::cout << "vexora-cli " << cli_version << '\n';
        return exit_ok;
    }

    // Before the password is read; released (the password wiped) however main returns.
    const ProcessObjects objects;
    // The file's settings stand in for the environment's before anything reads it.
    std::optional<FileCredentials> file =
        call.command->uses_service ? credentials_file_wanted(call.password_stdin) : std::nullopt;
    if (file)
        use_file_settings(*file);
    for (const std::string &problem :
         {objects.problem(), configure_transport_from_environment(), configure_api_from_environment()})
        if (!problem.empty()) {
            if (file)
                wipe(file->password);
            return report_error(io, exit_usage, problem);
        }
    if (const std::string problem = call.command->uses_service ? read_credentials(call.password_stdin, file) : "";
        !problem.empty())
        return report_error(io, exit_usage, problem);

    const OutputFormat format = call.format.value_or(isatty(STDOUT_FILENO) ? OutputFormat::table : OutputFormat::tsv);
    return run_command(call, format, io);
}
