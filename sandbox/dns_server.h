#pragma once
// The sandbox's name server on 127.0.0.1, UDP and TCP on one port, served by one thread of its
// own: a flood of queries costs that thread, never the API's. Every round of its loop does bounded
// work (so many datagrams, one read per connection); TCP connections are bounded in number and
// closed when idle, and nothing is answered to a source outside loopback.

#include "dns_answer.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace vexora::sandbox {

struct DnsLimits {
    std::size_t max_tcp_connections = 100;
    std::chrono::milliseconds tcp_idle_time{5000}; // for each query after accept or after the last answer
    std::size_t datagrams_per_round = 64;
    std::size_t queries_per_read = 16;
    std::size_t max_pending_reply_bytes = 256 * 1024; // then the connection's queries wait
};

class DnsServer {
public:
    // Listens on 127.0.0.1 (UDP and TCP, a free port for 0); nothing, with the reason in error.
    static std::unique_ptr<DnsServer> listen_on_loopback(int port, DnsLimits limits, std::string &error);
    ~DnsServer();
    DnsServer(const DnsServer &) = delete;
    DnsServer &operator=(const DnsServer &) = delete;

    int port() const { return m_port; }
    // Answers from the service's state on a thread of its own until the process ends.
    void start(Service &service);

private:
    DnsServer() = default;
    int m_udp = -1, m_tcp = -1, m_port = 0;
    DnsLimits m_limits;
};

} // namespace vexora::sandbox
