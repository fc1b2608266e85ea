// vexora-cli: the client's operations from a shell.

#include "api/call_api.h"
#include "api/client_state.h"
#include "api/process_objects.h"
#include "cli/cli_arguments.h"
#include "cli/cli_commands.h"
#include "cli/credentials_file.h"
#include "transport/process_text.h"
#include "transport/web_request.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace vexora;
using namespace vexora::cli;

// Sets the credentials from the environment or standard input; an error text when they are missing.
std::string read_credentials(bool password_stdin) {
    const std::optional<std::string> account = environment_value("VEXORA_ACCOUNT");
    if ((!account || account->empty()) && !password_stdin && !environment_value("VEXORA_PASSWORD"))
        if (std::optional<FileCredentials> file = read_credentials_file()) {
            if (file->problem.empty())
                client_state().set_credentials(file->account, file->password);
            wipe(file->password);
            return file->problem;
        }
    if (!account || account->empty())
        return "set VEXORA_ACCOUNT to the account's e-mail address, or write the credentials file (see "
               "vexora-cli --help)";
    std::string password;
    if (password_stdin) {
        if (!std::getline(std::cin, password))
            return "--password-stdin: no line on standard input";
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
    } else {
        std::optional<std::string> variable = environment_value("VEXORA_PASSWORD");
        if (!variable)
            return "set VEXORA_PASSWORD, or pass the password on standard input with --password-stdin";
        password = std::move(*variable);
    }
    client_state().set_credentials(*account, password);
    wipe(password);
    return {};
}

// One line, so that the mistake is not lost above the whole help.
int usage_error(const Streams &io, const std::string &message) {
    io.err << (message.starts_with("usage: ") ? "" : "vexora-cli: ") << message << "\nsee vexora-cli --help\n";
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
    for (const std::string &problem :
         {objects.problem(), configure_transport_from_environment(), configure_api_from_environment()})
        if (!problem.empty())
            return report_error(io, exit_usage, problem);
    if (const std::string problem = call.command->uses_service ? read_credentials(call.password_stdin) : "";
        !problem.empty())
        return report_error(io, exit_usage, problem);

    const OutputFormat format = call.format.value_or(isatty(STDOUT_FILENO) ? OutputFormat::table : OutputFormat::tsv);
    return run_command(call, format, io);
}
