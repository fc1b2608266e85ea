/*
 * Opens a UDP and a TCP socket on one loopback port and answers DNS queries on both from a single
 * poll loop on a detached thread. listen_on_loopback binds the pair, start hands both descriptors
 * to a Loop, and from then on that thread alone uses them and the peer list, so neither needs a
 * lock here. A round polls, answers datagrams, lets connected peers read, answer and send, then
 * accepts new ones. Unfinished queries and unsent replies wait in each peer's buffers between
 * rounds, so a slow connection does not block the others.
 */
#include "dns_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

namespace vexora::sandbox {
namespace {

using Clock = std::chrono::steady_clock;

// A TCP message is a 2-byte length and at most 65535 bytes; a connection holds two at most unread.
constexpr std::size_t max_unread_bytes = 2 * (2 + 65535);

bool from_loopback(const sockaddr_in &address) {
    return address.sin_family == AF_INET && (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

int bound_socket(int type, int port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    // Lets a restart bind the port while old TCP connections linger in TIME_WAIT; UDP has no such
    // state.
    if (type == SOCK_STREAM)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && listen(fd, SOMAXCONN) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Asks the kernel, since a socket bound to port 0 gets a number only the system knows.
int port_of(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return -1;
    return ntohs(address.sin_port);
}

struct TcpPeer {
    int fd = -1;
    // Both hold length-prefixed messages: in what is read but unanswered, out what is answered but
    // unsent.
    std::string in, out;
    Clock::time_point deadline;
    bool peer_done = false; // it closed its side: what it sent is answered, then the connection goes
};

class Loop {
public:
    Loop(int udp, int tcp, DnsLimits limits, Service &service)
        : m_udp(udp), m_tcp(tcp), m_limits(limits), m_answerer(service) {}
    [[noreturn]] void run();

private:
    void serve_datagrams();
    void accept_peers(Clock::time_point now);
    // False when the connection is to be closed.
    bool serve_peer(TcpPeer &peer, short events, Clock::time_point now);
    static std::size_t announced_length(const TcpPeer &peer) {
        // The casts keep bytes of 0x80 and above from turning negative. Bytes 1 and 44 announce
        // 300, so the query is whole once in holds 302 bytes.
        return static_cast<std::size_t>(static_cast<unsigned char>(peer.in[0]) << 8 |
                                        static_cast<unsigned char>(peer.in[1]));
    }
    static bool has_whole_query(const TcpPeer &peer) {
        return peer.in.size() >= 2 && peer.in.size() >= 2 + announced_length(peer);
    }

    int m_udp, m_tcp;
    DnsLimits m_limits;
    DnsAnswerer m_answerer;
    std::vector<TcpPeer> m_peers;
    // Out of descriptors, the listener stays readable: it is left alone for a moment.
    Clock::time_point m_accept_after;
};

void Loop::run() {
    std::vector<pollfd> ready;
    for (;;) {
        ready.clear();
        ready.push_back({m_udp, POLLIN, 0});
        const bool resting = Clock::now() < m_accept_after;
        const bool accepting = m_peers.size() < m_limits.max_tcp_connections && !resting;
        // The listener keeps its entry even when not polled for, so that peer i is always found at
        // ready[i + 2].
        ready.push_back({m_tcp, static_cast<short>(accepting ? POLLIN : 0), 0});
        Clock::time_point wake = resting ? m_accept_after : Clock::time_point::max();
        bool work_left = false;
        for (const TcpPeer &peer : m_peers) {
            short events = 0;
            // A closed side stays readable for ever, so polling it for input would wake every
            // round at once.
            if (!peer.peer_done && peer.out.size() < m_limits.max_pending_reply_bytes &&
                peer.in.size() < max_unread_bytes)
                events |= POLLIN;
            if (!peer.out.empty())
                events |= POLLOUT;
            ready.push_back({peer.fd, events, 0});
            wake = std::min(wake, peer.deadline);
            work_left = work_left || (has_whole_query(peer) && peer.out.size() < m_limits.max_pending_reply_bytes);
        }
        int timeout = -1;
        // Queries already in a buffer raise no event, so poll must not sleep on them. Otherwise
        // the wait is rounded up: 0.4 ms becomes 1 ms, where 0 would spin until the deadline.
        if (work_left)
            timeout = 0;
        else if (wake != Clock::time_point::max())
            timeout = static_cast<int>(
                std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count()));
        if (poll(ready.data(), ready.size(), timeout) < 0 && errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const Clock::time_point now = Clock::now();
        if (ready[0].revents & POLLIN)
            serve_datagrams();
        // The peers polled for come first; those accepted now are served from the next round.
        std::vector<TcpPeer> kept;
        kept.reserve(m_peers.size() + 1);
        // Every peer is visited, even without events, to check its deadline and answer queries
        // left over from earlier rounds.
        for (std::size_t i = 0; i < m_peers.size(); ++i) {
            if (serve_peer(m_peers[i], ready[i + 2].revents, now))
                kept.push_back(std::move(m_peers[i]));
            else
                close(m_peers[i].fd);
        }
        m_peers = std::move(kept);
        if (ready[1].revents & POLLIN)
            accept_peers(now);
    }
}

void Loop::serve_datagrams() {
    static thread_local std::string buffer(65536, '\0');
    // Datagrams beyond the limit stay queued in the socket and make the next poll return at once;
    // ignored ones count too.
    for (std::size_t i = 0; i < m_limits.datagrams_per_round; ++i) {
        sockaddr_in source{};
        socklen_t size = sizeof source;
        const ssize_t got =
            recvfrom(m_udp, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&source), &size);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return; // drained, or an error the next round sees again
        }
        if (!from_loopback(source))
            continue;
        const auto reply =
            m_answerer.answer(std::string_view(buffer.data(), static_cast<std::size_t>(got)), DnsTransport::udp);
        // A reply the socket cannot take now is dropped, as UDP allows, rather than holding up the
        // loop.
        if (reply)
            sendto(m_udp, reply->data(), reply->size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&source), size);
    }
}

void Loop::accept_peers(Clock::time_point now) {
    while (m_peers.size() < m_limits.max_tcp_connections) {
        sockaddr_in source{};
        socklen_t size = sizeof source;
        const int fd = accept4(m_tcp, reinterpret_cast<sockaddr *>(&source), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // The connection is still queued, so run stops polling the listener and wakes again
            // after these 10 ms.
            if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS)
                m_accept_after = now + std::chrono::milliseconds(10);
            return;
        }
        if (!from_loopback(source)) {
            close(fd);
            continue;
        }
        TcpPeer peer;
        peer.fd = fd;
        peer.deadline = now + m_limits.tcp_idle_time;
        m_peers.push_back(std::move(peer));
    }
}

bool Loop::serve_peer(TcpPeer &peer, short events, Clock::time_point now) {
    if (now >= peer.deadline || (events & (POLLERR | POLLNVAL)))
        return false;
    // A hang-up is read like input, since bytes sent before it may still be waiting.
    if (events & (POLLIN | POLLHUP)) {
        char buffer[16384];
        // No read goes past this room, so in never exceeds max_unread_bytes and the subtraction
        // cannot wrap. With no room, got is -1 without a call, and errno is not consulted.
        const std::size_t room = std::min(sizeof buffer, max_unread_bytes - peer.in.size());
        const ssize_t got = room > 0 ? recv(peer.fd, buffer, room, MSG_DONTWAIT) : -1;
        if (got > 0)
            peer.in.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0)
            peer.peer_done = true;
        else if (room > 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
    }
    // With 16 queries per read, a peer that sent 20 at once gets 16 answers now and 4 in the next
    // round. The size of out is tested before each answer, so it passes the limit by one reply at
    // most.
    for (std::size_t answered = 0; answered < m_limits.queries_per_read && has_whole_query(peer) &&
                                   peer.out.size() < m_limits.max_pending_reply_bytes;
         ++answered) {
        const std::size_t length = announced_length(peer);
        const auto reply = m_answerer.answer(std::string_view(peer.in).substr(2, length), DnsTransport::tcp);
        // Only after answering, because the query was a view into this buffer.
        peer.in.erase(0, 2 + length);
        if (!reply)
            return false; // not a query: the stream cannot be trusted further
        // High byte first: a 300-byte reply is prefixed with 1 and 44.
        peer.out += static_cast<char>(reply->size() >> 8);
        peer.out += static_cast<char>(reply->size() & 0xFF);
        peer.out += *reply;
        // Only an answer extends the deadline; partial queries and slow sending do not.
        peer.deadline = now + m_limits.tcp_idle_time;
    }
    if (!peer.out.empty()) {
        // Tried at once without waiting for POLLOUT; what does not fit stays in out. MSG_NOSIGNAL
        // turns a write to a closed connection into an error instead of a SIGPIPE that would end
        // the process.
        const ssize_t sent = send(peer.fd, peer.out.data(), peer.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0)
            peer.out.erase(0, static_cast<std::size_t>(sent));
        else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
    }
    // After the peer closed its side, an incomplete query can never be finished, so it does not
    // keep the connection.
    return !(peer.peer_done && peer.out.empty() && !has_whole_query(peer));
}

} // namespace

std::unique_ptr<DnsServer> DnsServer::listen_on_loopback(int port, DnsLimits limits, std::string &error) {
    std::unique_ptr<DnsServer> server(new DnsServer);
    server->m_limits = limits;
    // A free port for UDP may be taken for TCP: then another free one.
    for (int attempt = 0; attempt < (port == 0 ? 20 : 1); ++attempt) {
        // UDP picks the port and TCP must get the same number. A fixed port has one attempt, as
        // trying again would ask for the same one.
        const int udp = bound_socket(SOCK_DGRAM, port);
        const int chosen = udp >= 0 ? port_of(udp) : -1;
        const int tcp = chosen > 0 ? bound_socket(SOCK_STREAM, chosen) : -1;
        if (tcp >= 0) {
            server->m_udp = udp;
            server->m_tcp = tcp;
            server->m_port = chosen;
            return server;
        }
        if (udp >= 0)
            close(udp);
    }
    error = "cannot listen for DNS on 127.0.0.1 port " + std::to_string(port) + " (UDP and TCP)";
    return nullptr;
}

// Closes the sockets only if start never ran, since start leaves both at -1.
DnsServer::~DnsServer() {
    if (m_udp >= 0)
        close(m_udp);
    if (m_tcp >= 0)
        close(m_tcp);
}

// To be called once, with a service that lives as long as the process: the loop keeps a reference
// and never returns.
void DnsServer::start(Service &service) {
    // The thread owns the sockets from here on, for the life of the process.
    auto loop = std::make_shared<Loop>(m_udp, m_tcp, m_limits, service);
    m_udp = m_tcp = -1;
    std::thread([loop] { loop->run(); }).detach();
}

} // namespace vexora::sandbox
