#pragma once
// vexora-ddns's command line: where it listens, or the key it makes.

#include "ddns/ddns_keys.h"

#include <string>
#include <vector>

namespace vexora::ddns {

inline constexpr const char *ddns_version = "1.0.0";

struct Options {
    std::string address = "127.0.0.1";
    unsigned port = 53;
    bool password_stdin = false;
    bool help = false, version = false;
    bool new_key = false;
    DdnsKey key;       // --new-key's: its name and what it may change, the secret still to make
    std::string error; // a usage error
};

// "ADDR:PORT", "[ADDR]:PORT" for IPv6, or "ADDR" alone (port 53); false when it is none.
bool parse_listen(const std::string &text, std::string &address, unsigned &port);

Options parse_options(const std::vector<std::string> &arguments);

std::string usage_text();

} // namespace vexora::ddns
