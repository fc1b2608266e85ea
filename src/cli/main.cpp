// vexora-cli: the client's operations from a shell.

#include "api/credentials_file.h"
#include "api/program_lifetime.h"
#include "cli/cli_arguments.h"
#include "cli/cli_commands.h"
#include "text/escaped_text.h"
#include "text/process_text.h"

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
    const ProgramLifetime objects;
    if (const std::string problem =
            start_with_account(objects.problem(), call.command->uses_service, call.password_stdin, "vexora-cli");
        !problem.empty())
        return report_error(io, exit_usage, problem);

    const OutputFormat format = call.format.value_or(isatty(STDOUT_FILENO) ? OutputFormat::table : OutputFormat::tsv);
    return run_command(call, format, io);
}
