#pragma once
// The command line of vexora-sandbox.

#include <cstddef>
#include <string>
#include <vector>

namespace vexora::sandbox {

inline constexpr const char *other_account = "other@vexora.example";
inline constexpr const char *password_variable = "VEXORA_SANDBOX_PASSWORD";
inline constexpr const char *other_password_variable = "VEXORA_SANDBOX_OTHER_PASSWORD";
// Printed in place of a password that came from --password-file or the environment.
inline constexpr const char *password_not_shown = "(the one you set; not shown)";

struct SandboxOptions {
    std::string cert_file, key_file; // both empty: a throwaway CA and certificate (ThrowawayPki)
    int port = 0;
    int dns_port = -1; // -1: no name server
    std::string account = "demo@vexora.example";
    std::string password = "vexora-demo";
    bool password_set = false; // from --password-file or the environment: not the demo credential
    std::string other_password = "vexora-other";
    long seed_records = -1; // -1: no large domain
    std::string state_file; // empty: state in memory only
    std::size_t max_records = 200000;
    std::size_t max_domains = 1000;
    std::size_t max_connections = 1000;
    std::size_t max_log_mb = 64;
    bool help = false;
    bool version = false;
    // Whether an error is about the command line, which the usage then follows, rather than about
    // a file it names.
    bool usage_error = true;
    // A line for standard error before the start (a password file others can read), or "".
    std::string warning;
};

// The options, or a message in error (then the options are not to be used). The passwords come
// from the environment or a file, never from the arguments.
SandboxOptions parse_options(const std::vector<std::string> &args, std::string &error);

std::string usage_text();

// "vexora-sandbox VERSION", as --version prints it.
std::string version_text();

} // namespace vexora::sandbox
