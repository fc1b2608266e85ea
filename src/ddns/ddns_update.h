#pragma once
// An UPDATE message carried out through the service: checked whole, its prerequisites against one
// fresh list of the zone, its changes planned by the zone engine's rules, then sent one request at a
// time with each journaled, and undone in reverse when the service refuses one half-way.

#include "ddns/ddns_message.h"
#include "ddns/ddns_zones.h"

#include <ctime>
#include <string>

namespace vexora::ddns {

// The most changes one message may carry: each is a request of its own.
inline constexpr size_t most_update_records = 500;

struct UpdateOutcome {
    int rcode = LDNS_RCODE_SERVFAIL;
    std::string log; // one line: what was done, or why not
};

// message is a verified, signed UPDATE.
UpdateOutcome carry_out_update(const Message &message, Account &account, std::time_t now);

} // namespace vexora::ddns
