// vexora-ddns: RFC 2136 updates signed with TSIG, carried out through the service's API.

#include "api/client_state.h"
#include "api/credentials_file.h"
#include "api/program_lifetime.h"
#include "ddns/ddns_keys.h"
#include "ddns/ddns_options.h"
#include "ddns/ddns_server.h"
#include "text/escaped_text.h"
#include "text/process_text.h"
#include "transport/secure_zero.h"

#include <iostream>

namespace {

using namespace vexora;
using namespace vexora::ddns;

// A third status, 1, is returned when no secret could be made.
constexpr int exit_ok = 0, exit_usage = 2;

// The message may quote an argument, so it is escaped before it reaches the terminal.
int usage_error(const std::string &message) {
    std::cerr << "vexora-ddns: " << tsv_escape(message) << "\nsee vexora-ddns --help\n";
    return exit_usage;
}

int print_new_key(Options &options) {
    options.key.secret = new_secret(options.key.algorithm);
    if (options.key.secret.empty()) {
        std::cerr << "vexora-ddns: the system gave no random bytes for the secret\n";
        return 1;
    }
    std::cout << new_key_text(options.key, options.address, options.port);
    wipe(options.key.secret);
    return exit_ok;
}

} // namespace

// The order of the checks decides: a bad option beside --help still ends with status 2, and help
// wins over version.
int main(int argc, char **argv) {
    Options options = parse_options(command_line_arguments(argc, argv));
    if (!options.error.empty())
        return usage_error(options.error);
    if (options.help) {
        std::cout << usage_text();
        return exit_ok;
    }
    if (options.version) {
        std::cout << "vexora-ddns " << ddns_version << '\n';
        return exit_ok;
    }
    // Handled before the key file and the account are touched, so a first key can be made with
    // neither in place.
    if (options.new_key)
        return print_new_key(options);

    // Read ahead of the account, so a problem in the key file ends the program before any sign-in
    // starts.
    KeyFile keys = read_key_file(key_file_path());
    if (!keys.problem.empty()) {
        std::cerr << "vexora-ddns: " << keys.problem << '\n';
        return exit_usage;
    }
    // Declared before the account starts and destroyed when main returns, so it outlives serve.
    const ProgramLifetime objects;
    if (const std::string problem = start_with_account(objects.problem(), true, options.password_stdin, "vexora-ddns");
        !problem.empty())
        return usage_error(problem);
    // The status is held so that the secrets can be wiped before returning it.
    const int status = serve({options.address, options.port}, keys.keys, std::cerr);
    for (DdnsKey &key : keys.keys)
        wipe(key.secret);
    return status;
}
