#pragma once
// The command line of vexora-sandbox.

#include <string>
#include <vector>

namespace vexora::sandbox {

inline constexpr const char *other_account = "other@vexora.example";

struct SandboxOptions {
    std::string cert_file, key_file;
    int port = 0;
    std::string account = "demo@vexora.example";
    std::string password = "vexora-demo";
    std::string other_password = "vexora-other";
    long seed_records = -1; // -1: no large domain
    bool help = false;
};

// The options, or a message in error (then the options are not to be used).
SandboxOptions parse_options(const std::vector<std::string> &args, std::string &error);

std::string usage_text();

} // namespace vexora::sandbox
