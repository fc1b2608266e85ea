#include "sandbox_options.h"

#include "name_rules.h"

namespace vexora::sandbox {

inline constexpr long max_seed_records = 1000000;

SandboxOptions parse_options(const std::vector<std::string> &args, std::string &error) {
    SandboxOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
        if (i + 1 >= args.size()) {
            error = arg.starts_with("--") ? "missing value after " + arg : "unknown argument: " + arg;
            return options;
        }
        const std::string &value = args[++i];
        if (arg == "--cert") {
            options.cert_file = value;
        } else if (arg == "--key") {
            options.key_file = value;
        } else if (arg == "--account") {
            options.account = value;
        } else if (arg == "--password") {
            options.password = value;
        } else if (arg == "--other-password") {
            options.other_password = value;
        } else if (arg == "--port") {
            const auto port = parse_whole_number(value);
            if (!port || *port > 65535)
                error = "--port takes a number from 0 to 65535";
            else
                options.port = static_cast<int>(*port);
        } else if (arg == "--seed-records") {
            const auto count = parse_whole_number(value);
            if (!count || *count > max_seed_records)
                error = "--seed-records takes a number from 0 to " + std::to_string(max_seed_records);
            else
                options.seed_records = static_cast<long>(*count);
        } else {
            error = "unknown option: " + arg;
        }
        if (!error.empty())
            return options;
    }
    if (options.cert_file.empty() || options.key_file.empty())
        error = "--cert and --key are required";
    else if (options.account.empty() || options.password.empty() || options.other_password.empty())
        error = "accounts need a non-empty e-mail address and password";
    else if (options.account == other_account)
        error = std::string("--account must differ from the second account, ") + other_account;
    return options;
}

std::string usage_text() {
    return "usage: vexora-sandbox --cert FILE --key FILE [options]\n"
           "\n"
           "A local stand-in for the Vexora DNS API over HTTPS on 127.0.0.1, with a demo account.\n"
           "Once ready it prints \"listening on https://127.0.0.1:PORT/\", then the demo account's\n"
           "e-mail address and password, on standard output; one line per request goes to standard error.\n"
           "\n"
           "  --cert FILE            server certificate (PEM) for 127.0.0.1\n"
           "  --key FILE             its private key (PEM)\n"
           "  --port N               port to listen on; 0 or none: a free port\n"
           "  --account EMAIL        the demo account's e-mail address (default demo@vexora.example)\n"
           "  --password TEXT        the demo account's password (default vexora-demo)\n"
           "  --other-password TEXT  password of the second account, " +
           std::string(other_account) +
           ",\n"
           "                         which owns one domain (default vexora-other)\n"
           "  --seed-records N       add a domain to the demo account holding N generated records\n"
           "  --help                 this text\n"
           "\n"
           "State lives in memory only; SIGINT or SIGTERM stops the server.\n";
}

} // namespace vexora::sandbox
