#pragma once
// What a zone's authoritative name servers answer, asked directly (no recursion): a record the
// service lists is live only once they serve it. Messages are read and written through ldns; the
// asking (sockets, deadlines, which message is the answer) is this file's own, for the servers and
// for the system's resolvers that find them.

#include "zone/zone_import.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexora::cli {

struct NameServer {
    std::string label;   // how messages name it: "127.0.0.1:5353", "ns1.example.net (192.0.2.53)"
    std::string address; // an IPv4 or IPv6 address
    uint16_t port = 53;
};

struct NameServerList {
    std::vector<NameServer> servers;
    bool wanted = true;         // false for VEXORA_DNS_SERVERS=none: no name server is asked
    std::string setting_error;  // VEXORA_DNS_SERVERS is no list of HOST[:PORT]
    std::string lookup_failure; // why the system's resolver found none
};

struct ServerAnswer {
    std::string failure;  // empty when the server answered NOERROR or NXDOMAIN
    bool reached = false; // a reply came back, whatever its code
    // The answer's records of that name and type, as a zone file of zone would give them.
    std::vector<zone::ZoneRecord> records;
};

using Clock = std::chrono::steady_clock;

// The longest one question may take: a name server answers at once or not at all, and the callers
// ask again anyway.
inline constexpr auto name_server_question_limit = std::chrono::seconds(3);

// VEXORA_DNS_SERVERS ("HOST:PORT,...", HOST an IPv4 address or an IPv6 one in brackets, the port
// 53 when left out; "none"), else the zone's NS records and their addresses as the system's
// resolvers answer them, each question ending by the deadline (and the question limit). zone in
// A-label form.
NameServerList zone_name_servers(std::string_view zone, Clock::time_point deadline);

// Only the setting: whether VEXORA_DNS_SERVERS can be read, before anything is sent.
std::string name_server_setting_error();

// The resolvers the system's configuration names (resolv.conf), as ldns reads it.
std::vector<NameServer> system_resolvers();

// The zone's name servers as the first of the resolvers that answers finds them (recursion
// desired): its NS records, then the addresses of each.
NameServerList servers_of_zone(std::string_view zone, const std::vector<NameServer> &resolvers,
                               Clock::time_point deadline);

// Asks one server for the records of type ("TXT") at host ("@" the apex, else relative, A-label)
// of zone, over UDP and, for a truncated answer, TCP. Every send and read ends by the deadline (and
// the question limit), however slowly the server writes; only a message with the query's id, the
// reply bit, the query opcode and its question is an answer, anything else is waited past. A
// referral to a delegation holds that delegation's NS records and glue, as its own records.
ServerAnswer ask_name_server(const NameServer &server, std::string_view zone, std::string_view host,
                             std::string_view type, Clock::time_point deadline = Clock::time_point::max());

} // namespace vexora::cli
