/*
 * Serves UDP and TCP on one port from a single poll loop and hands each message to an Answerer,
 * whose answers it sends back. serve ties that Answerer to the account and its keys; run_server
 * binds the sockets, sets the signal handlers and runs Loop until a signal sets the stop flag.
 * Each TCP peer has a buffer of unread bytes and one of unwritten answers, which every round
 * reads, writes and answers in turn. Answers are made inside the loop, so a slow one holds up all
 * the other clients.
 */
#include "ddns/ddns_server.h"

#include "api/client_state.h"
#include "ddns/ddns_responder.h"
#include "zone/change_journal.h"

#include "ddns/ddns_socket.h"

#include <csignal>

#include <atomic>
#include <deque>
#include <list>
#include <utility>

namespace vexora::ddns {
namespace {

using Clock = std::chrono::steady_clock;

// A whole message and the next one's length may wait unread; more stops reading from the peer.
constexpr std::size_t max_unread_bytes = 2 * (2 + 65535);

// Shared by the signal handler and the loop. A handler may do very little, so it just sets this
// and the loop ends at its next check.
std::atomic<bool> stop_asked{false};

extern "C" void ask_stop(int) {
    stop_asked = true;
}

// Owns one handle and closes it once: a move leaves no_socket behind, which the destructor skips.
class Socket {
public:
    explicit Socket(SocketHandle fd = no_socket) : m_fd(fd) {}
    ~Socket() {
        if (m_fd != no_socket)
            close_socket(m_fd);
    }
    Socket(Socket &&other) noexcept : m_fd(std::exchange(other.m_fd, no_socket)) {}
    Socket &operator=(Socket &&other) noexcept {
        // The old handle goes to other and is closed when that is destroyed, for a temporary at
        // the end of the statement.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    SocketHandle fd() const { return m_fd; }
    bool open() const { return m_fd != no_socket; }

private:
    SocketHandle m_fd;
};

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

bool address_of(const ListenAddress &where, unsigned port, Address &out) {
    // Cleared first, so the fields not set below, such as the IPv6 scope, are zero. Both pointers
    // view the same storage, and the family written tells which one holds.
    out = {};
    auto *v4 = reinterpret_cast<sockaddr_in *>(&out.storage);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&out.storage);
    if (inet_pton(AF_INET, where.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        out.length = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, where.address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        out.length = sizeof *v6;
        return true;
    }
    return false;
}

Socket bound(const Address &address, int type, std::string &error) {
    Socket socket_(open_socket(address.storage.ss_family, type));
    if (!socket_.open()) {
        error = socket_error();
        return Socket();
    }
    const int on = 1;
    // Lets a restarted server bind while connections of the last run still linger in the system.
    // Like the IPv6 option below, it has to be set before bind.
    if (type == SOCK_STREAM)
        set_socket_option(socket_.fd(), SOL_SOCKET, SO_REUSEADDR, on);
    // Keeps the socket to IPv6, so listening on :: does not take the port for IPv4 as well.
    if (address.storage.ss_family == AF_INET6)
        set_socket_option(socket_.fd(), IPPROTO_IPV6, IPV6_V6ONLY, on);
    if (bind(socket_.fd(), reinterpret_cast<const sockaddr *>(&address.storage), address.length) != 0 ||
        (type == SOCK_STREAM && listen(socket_.fd(), 64) != 0)) {
        // The error's text is taken before the return closes socket_, as closing could replace the
        // system's last error.
        error = socket_error();
        return Socket();
    }
    return socket_;
}

// Finds the port the system chose when 0 was asked. If getsockname fails, the zeroed storage gives
// 0.
unsigned port_of(SocketHandle fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length);
    return storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
}

// The deadline moves when a message is answered or bytes are written, not when bytes are read, so
// a peer that sends a message too slowly is closed at the end of its idle time.
struct Peer {
    Socket socket;
    std::string in;  // bytes read, not yet answered
    std::string out; // answers with their length prefixes, not yet written
    Clock::time_point deadline;
    bool peer_done = false; // the peer closed its side: answer what is whole, then close
};

bool has_whole_message(const Peer &peer) {
    if (peer.in.size() < 2)
        return false;
    // The length is two bytes, high one first: 0x01 0x2C is 300, so 302 bytes must be there. The
    // casts keep a byte above 0x7F from turning negative where char is signed.
    const std::size_t length = static_cast<unsigned char>(peer.in[0]) << 8 | static_cast<unsigned char>(peer.in[1]);
    return peer.in.size() >= 2 + length;
}

class Loop {
public:
    Loop(Socket udp, Socket tcp, const ServerLimits &limits, const Answerer &answerer)
        : m_udp(std::move(udp)), m_tcp(std::move(tcp)), m_limits(limits), m_answerer(answerer) {}

    void run() {
        std::vector<pollfd> fds;
        while (!stop_asked) {
            fds.clear();
            // The UDP socket is entry 0, the TCP listener entry 1, and the peers follow in list
            // order; the loop below finds their events by that order.
            fds.push_back({m_udp.fd(), POLLIN, 0});
            // At the connection limit the listener asks for no events, so new clients wait in the
            // system's queue and do not wake poll over and over.
            fds.push_back(
                {m_tcp.fd(), static_cast<short>(m_peers.size() < m_limits.max_tcp_connections ? POLLIN : 0), 0});
            for (const Peer &peer : m_peers) {
                // A peer with too many unwritten answers or unread bytes is not read from until
                // some are gone, which bounds the memory it can take.
                short events = 0;
                if (!peer.peer_done && peer.out.size() < m_limits.max_pending_answer_bytes &&
                    peer.in.size() < max_unread_bytes)
                    events |= POLLIN;
                if (!peer.out.empty())
                    events |= POLLOUT;
                fds.push_back({peer.socket.fd(), events, 0});
            }
            // Woken at least twice a second to see a signal, and to end idle connections.
            if (poll_sockets(fds.data(), fds.size(), 500) < 0 && !interrupted())
                return;
            const Clock::time_point now = Clock::now();
            if (fds[0].revents & POLLIN)
                read_datagrams();
            if (fds[1].revents & POLLIN)
                accept_peers(now);
            size_t index = 2;
            for (auto peer = m_peers.begin(); peer != m_peers.end(); ++index) {
                // Connections accepted in this round were not polled yet.
                const short revents = index < fds.size() ? fds[index].revents : 0;
                bool keep = true;
                // A hang-up or error is reported even when no event was asked for, and the read
                // finds out which it is.
                if (revents & (POLLIN | POLLHUP | POLLERR))
                    keep = read_peer(*peer, now);
                if (keep && (revents & POLLOUT))
                    keep = write_peer(*peer, now);
                // Done every round, not just after a read: messages may be left from a round that
                // reached its limit, and no new bytes would announce them.
                if (keep)
                    answer_peer(*peer, now);
                if (keep && peer->out.empty() && (peer->peer_done || now >= peer->deadline))
                    keep = false;
                // erase returns the next peer, so the iterator and index stay in step either way.
                peer = keep ? std::next(peer) : m_peers.erase(peer);
            }
        }
    }

private:
    void read_datagrams() {
        // Larger than the largest UDP datagram, so none is cut.
        uint8_t buffer[65536];
        // The limit gives the TCP peers their turn even while datagrams keep coming.
        for (std::size_t i = 0; i < m_limits.datagrams_per_round; ++i) {
            sockaddr_storage from{};
            socklen_t length = sizeof from;
            const auto got = recvfrom(m_udp.fd(), reinterpret_cast<char *>(buffer), sizeof buffer, 0,
                                      reinterpret_cast<sockaddr *>(&from), &length);
            if (got < 0)
                return;
            // UDP answers are not queued: one the system does not take is dropped, and the client
            // has to ask again.
            for (const Wire &answer : m_answerer(std::span<const uint8_t>(buffer, static_cast<size_t>(got)), true))
                sendto(m_udp.fd(), reinterpret_cast<const char *>(answer.data()), static_cast<IoLength>(answer.size()),
                       0, reinterpret_cast<sockaddr *>(&from), length);
        }
    }

    void accept_peers(Clock::time_point now) {
        while (m_peers.size() < m_limits.max_tcp_connections) {
            const SocketHandle fd = accept_peer(m_tcp.fd());
            if (fd == no_socket)
                return;
            Peer peer;
            peer.socket = Socket(fd);
            peer.deadline = now + m_limits.tcp_idle_time;
            m_peers.push_back(std::move(peer));
        }
    }

    // False when the connection is to be closed.
    bool read_peer(Peer &peer, Clock::time_point now) {
        (void)now;
        char buffer[16384];
        // Keeps in within max_unread_bytes, 131074: with 120000 bytes held, at most 11074 are
        // read. As in never passes that cap, the subtraction cannot wrap.
        const std::size_t room = std::min(sizeof buffer, max_unread_bytes - peer.in.size());
        // Reading into zero bytes would return 0, which would look like the peer closing.
        if (room == 0)
            return true;
        const auto got = recv(peer.socket.fd(), buffer, static_cast<IoLength>(room), 0);
        if (got == 0) {
            peer.peer_done = true;
            return true;
        }
        if (got < 0)
            return would_block();
        peer.in.append(buffer, static_cast<size_t>(got));
        return true;
    }

    bool write_peer(Peer &peer, Clock::time_point now) {
        // May take just part of the bytes; the rest stays in out for the next round. no_sigpipe
        // keeps a write to a closed connection from raising the signal that would end the process.
        const auto sent = send(peer.socket.fd(), peer.out.data(), static_cast<IoLength>(peer.out.size()), no_sigpipe);
        if (sent < 0)
            return would_block();
        peer.out.erase(0, static_cast<size_t>(sent));
        peer.deadline = now + m_limits.tcp_idle_time;
        return true;
    }

    void answer_peer(Peer &peer, Clock::time_point now) {
        // The pending bytes are checked before each message, not within one, so the answers of a
        // single zone transfer may go past the limit.
        for (std::size_t answered = 0; answered < m_limits.messages_per_read && has_whole_message(peer) &&
                                       peer.out.size() < m_limits.max_pending_answer_bytes;
             ++answered) {
            const std::size_t length =
                static_cast<unsigned char>(peer.in[0]) << 8 | static_cast<unsigned char>(peer.in[1]);
            const auto *bytes = reinterpret_cast<const uint8_t *>(peer.in.data() + 2);
            for (const Wire &answer : m_answerer(std::span<const uint8_t>(bytes, length), false)) {
                // The same two-byte prefix as on reading: 300 becomes 0x01 0x2C. An answer must
                // therefore be at most 65535 bytes.
                peer.out += static_cast<char>(answer.size() >> 8);
                peer.out += static_cast<char>(answer.size() & 0xFF);
                peer.out.append(reinterpret_cast<const char *>(answer.data()), answer.size());
            }
            // Erased after the answers are made, because the span given to the Answerer points
            // into this buffer.
            peer.in.erase(0, 2 + length);
            peer.deadline = now + m_limits.tcp_idle_time;
        }
    }

    Socket m_udp, m_tcp;
    // References: the limits and the Answerer must outlive the loop.
    const ServerLimits &m_limits;
    const Answerer &m_answerer;
    std::list<Peer> m_peers;
};

} // namespace

int run_server(const ListenAddress &where, const ServerLimits &limits, const Answerer &answerer, std::ostream &log) {
    Address address;
    if (!address_of(where, where.port, address)) {
        log << "vexora-ddns: " << where.address << " is no address\n";
        return 2;
    }
    std::string error;
    Socket udp, tcp;
    // The TCP side on the port the UDP side got. A free UDP port may be taken for TCP by another
    // program: with port 0 asked, another free one is tried.
    for (int attempt = 0; attempt < (where.port == 0 ? 20 : 1) && !tcp.open(); ++attempt) {
        // On a second attempt the new socket is bound while the last one is still open, so the
        // system has to pick another port; the assignment then closes the old one.
        udp = bound(address, SOCK_DGRAM, error);
        if (!udp.open())
            break;
        Address same;
        address_of(where, port_of(udp.fd()), same);
        tcp = bound(same, SOCK_STREAM, error);
    }
    if (!udp.open() || !tcp.open()) {
        log << "vexora-ddns: cannot listen on " << where.address << ":" << where.port << ": " << error << "\n";
        return 2;
    }
    const unsigned port = port_of(udp.fd());
    // Cleared before the handlers are set, so a signal from here on is not lost and a later call
    // in the same process does not stop at once.
    stop_asked = false;
#ifdef _WIN32
    std::signal(SIGINT, ask_stop);
    std::signal(SIGTERM, ask_stop);
#else
    struct sigaction action {};
    // The flags stay zero, without SA_RESTART. A signal interrupts the wait, and the loop takes
    // that as no error and looks at stop_asked.
    action.sa_handler = ask_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
    const bool v6 = where.address.find(':') != std::string::npos;
    // Written once both sockets are bound, with the real port, and flushed, so whoever started the
    // server with port 0 can read where it listens.
    log << "listening on " << (v6 ? "[" : "") << where.address << (v6 ? "]" : "") << ":" << port << std::endl;
    Loop(std::move(udp), std::move(tcp), limits, answerer).run();
    return 0;
}

int serve(const ListenAddress &where, const std::vector<DdnsKey> &keys, std::ostream &log) {
    const std::string folder = zone::data_folder();
    // Account, responder and answerer live here until run_server returns, as each refers to the
    // one before. Without a data folder the serials' path is empty.
    Account account(client_state().account, client_state().password, folder.empty() ? "" : folder + "/ddns-serials");
    Responder responder(keys, account, log);
    const Answerer answerer = [&](std::span<const uint8_t> message, bool udp) {
        return responder.answer(message, udp);
    };
    return run_server(where, ServerLimits{}, answerer, log);
}

} // namespace vexora::ddns
