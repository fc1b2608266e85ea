#pragma once
// The name-server loop: UDP and TCP on one address, with bounds on what any peer can make it hold,
// so that a flood or a slow peer costs memory and time in proportion, and never a request to the
// service by itself.

#include "ddns/ddns_keys.h"
#include "ddns/ddns_message.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace vexora::ddns {

struct ServerLimits {
    std::size_t max_tcp_connections = 64;
    std::chrono::milliseconds tcp_idle_time{10000}; // for each message after accept or the last answer
    std::size_t datagrams_per_round = 64;
    std::size_t messages_per_read = 16;
    std::size_t max_pending_answer_bytes = 4 << 20; // a zone transfer's; then the connection waits
};

struct ListenAddress {
    std::string address = "127.0.0.1";
    unsigned port = 53; // 0: a free port, which the first line of the log names
};

// What answers one message: its answers in order (a zone transfer has several; none, to say
// nothing). udp tells the transport, for the answer's size.
using Answerer = std::function<std::vector<Wire>(std::span<const uint8_t> message, bool udp)>;

// Answers on the address until SIGINT or SIGTERM; the exit status (2 when it cannot listen). The
// log gets "listening on ADDR:PORT" first.
int run_server(const ListenAddress &where, const ServerLimits &limits, const Answerer &answerer, std::ostream &log);

// The program's server: the keys, the account's zones through the service, the updates.
int serve(const ListenAddress &where, const std::vector<DdnsKey> &keys, std::ostream &log);

} // namespace vexora::ddns
