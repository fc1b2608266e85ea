#include "cli/name_servers.h"

#include "text/process_text.h"
#include "zone/international_name.h"
#include "zone/zone_export.h"

#include <ldns/ldns.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

namespace vexora::cli {
namespace {

struct ResolverFree {
    void operator()(ldns_resolver *r) const { ldns_resolver_deep_free(r); }
};
struct PacketFree {
    void operator()(ldns_pkt *p) const { ldns_pkt_free(p); }
};
struct RdfFree {
    void operator()(ldns_rdf *d) const { ldns_rdf_deep_free(d); }
};
struct ListFree {
    void operator()(ldns_rr_list *l) const { ldns_rr_list_deep_free(l); }
};
struct BufferFree {
    void operator()(ldns_buffer *b) const { ldns_buffer_free(b); }
};
using Resolver = std::unique_ptr<ldns_resolver, ResolverFree>;
using Packet = std::unique_ptr<ldns_pkt, PacketFree>;
using Rdf = std::unique_ptr<ldns_rdf, RdfFree>;
using RrList = std::unique_ptr<ldns_rr_list, ListFree>;
using Buffer = std::unique_ptr<ldns_buffer, BufferFree>;

// Copies a string that ldns allocated and frees the original, so text must be owned by the caller.
// Null gives an empty string.
std::string taken(char *text) {
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// An address of either family as ldns takes it; null when the text is none.
Rdf address_rdf(const std::string &address) {
    // A colon occurs in IPv6 text but not in IPv4, so it picks the type, and ldns then checks the
    // address itself.
    const ldns_rdf_type type = address.find(':') == std::string::npos ? LDNS_RDF_TYPE_A : LDNS_RDF_TYPE_AAAA;
    return Rdf(ldns_rdf_new_frm_str(type, address.c_str()));
}

// One entry of VEXORA_DNS_SERVERS: "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT"; false when it is none.
bool parse_server(std::string_view item, NameServer &server) {
    std::string_view host = item, port = "53";
    size_t colon = std::string_view::npos;
    if (item.starts_with('[')) {
        // After the closing bracket only the end or a colon may follow, so "[::1]53" is refused.
        const size_t close = item.find(']');
        if (close == std::string_view::npos || (close + 1 < item.size() && item[close + 1] != ':'))
            return false;
        host = item.substr(1, close - 1);
        colon = close + 1 < item.size() ? close + 1 : std::string_view::npos;
    } else if ((colon = item.find(':')) != std::string_view::npos) {
        if (item.find(':', colon + 1) != std::string_view::npos)
            return false; // an IPv6 address takes brackets
        host = item.substr(0, colon);
    }
    if (colon != std::string_view::npos)
        port = item.substr(colon + 1);
    // At most five digits, so strtoul cannot overflow and signs or spaces do not reach it; "99999"
    // gets through here and fails the range check below.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const unsigned long number = std::strtoul(std::string(port).c_str(), nullptr, 10);
    server.address = std::string(host);
    // The address is parsed only to check it: a host name such as "ns1" is refused. server.address
    // is already written by then, so server is usable only after true.
    if (host.empty() || !address_rdf(server.address) || number == 0 || number > 65535)
        return false;
    server.port = static_cast<uint16_t>(number);
    server.label = std::string(item);
    return true;
}

NameServerList servers_of_setting(const std::string &setting) {
    NameServerList list;
    if (setting == "none") {
        list.wanted = false;
        return list;
    }
    std::string_view rest = setting;
    while (list.setting_error.empty()) {
        const size_t comma = rest.find(',');
        NameServer server;
        if (parse_server(rest.substr(0, comma), server))
            list.servers.push_back(std::move(server));
        else
            list.setting_error = "VEXORA_DNS_SERVERS takes HOST:PORT,... (HOST an IPv4 address or [IPv6]), or none";
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return list;
}

#ifdef _WIN32
using SocketHandle = SOCKET;
const SocketHandle no_socket = INVALID_SOCKET;
void close_handle(SocketHandle s) {
    closesocket(s);
}
bool make_nonblocking(SocketHandle s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}
bool would_block() {
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}
int poll_one(SocketHandle s, short events, int ms) {
    WSAPOLLFD one{s, events, 0};
    return WSAPoll(&one, 1, ms);
}
#else
using SocketHandle = int;
constexpr SocketHandle no_socket = -1;
void close_handle(SocketHandle s) {
    close(s);
}
bool make_nonblocking(SocketHandle s) {
    const int flags = fcntl(s, F_GETFL);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
bool would_block() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS || errno == EINTR;
}
int poll_one(SocketHandle s, short events, int ms) {
    pollfd one{s, events, 0};
    return poll(&one, 1, ms);
}
#endif

class Socket {
public:
    explicit Socket(SocketHandle handle) : m_handle(handle) {}
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    ~Socket() {
        if (m_handle != no_socket)
            close_handle(m_handle);
    }
    Socket(Socket &&other) noexcept : m_handle(std::exchange(other.m_handle, no_socket)) {}
    SocketHandle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != no_socket; }

private:
    SocketHandle m_handle;
};

// The server's address as the sockets API takes it; false when it is none.
bool server_address(const NameServer &server, sockaddr_storage &address, socklen_t &size) {
    std::memset(&address, 0, sizeof address);
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    if (inet_pton(AF_INET, server.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(server.port);
        size = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, server.address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(server.port);
        size = sizeof *v6;
        return true;
    }
    return false;
}

// Milliseconds left until the deadline, 0 once it has passed.
int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits until the socket is ready for events or the deadline passes; false at the deadline.
bool ready(const Socket &socket, short events, Clock::time_point deadline) {
    for (;;) {
        const int ms = milliseconds_until(deadline);
        const int result = poll_one(socket.get(), events, ms);
        if (result > 0)
            return true;
        if ((result == 0 && ms == 0) || (result < 0 && !would_block()))
            return false;
    }
}

// A socket of the server's family connected to it, not blocking; none when that fails.
Socket connected_socket(const NameServer &server, int type, Clock::time_point deadline) {
    sockaddr_storage address{};
    socklen_t size = 0;
    if (!server_address(server, address, size))
        return Socket(no_socket);
    Socket socket(::socket(address.ss_family, type, 0));
    if (!socket || !make_nonblocking(socket.get()))
        return Socket(no_socket);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), size) != 0) {
        if (!would_block() || !ready(socket, POLLOUT, deadline))
            return Socket(no_socket);
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0 ||
            error != 0)
            return Socket(no_socket);
    }
    return socket;
}

// Writes (or reads) exactly size bytes on a stream before the deadline, however the peer splits
// them; a peer that has gone is an error value, never SIGPIPE.
bool transfer_all(const Socket &socket, bool sending, uint8_t *data, size_t size, Clock::time_point deadline) {
#ifdef MSG_NOSIGNAL
    constexpr int send_flags = MSG_NOSIGNAL;
#else
    constexpr int send_flags = 0;
#endif
    while (size > 0) {
        if (!ready(socket, sending ? POLLOUT : POLLIN, deadline))
            return false;
        char *bytes = reinterpret_cast<char *>(data);
        const auto n = sending ? ::send(socket.get(), bytes, static_cast<int>(size), send_flags)
                               : ::recv(socket.get(), bytes, static_cast<int>(size), 0);
        if (n < 0 && would_block())
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Whether the reply answers this query: its id, the reply bit, the opcode, and the one question
// (the name without case, type and class). Anything else, a stray or forged datagram above all, is
// no answer to wait for.
bool answers(const ldns_pkt *query, const ldns_pkt *reply) {
    if (ldns_pkt_id(reply) != ldns_pkt_id(query) || !ldns_pkt_qr(reply) ||
        ldns_pkt_get_opcode(reply) != LDNS_PACKET_QUERY || ldns_pkt_qdcount(reply) != 1)
        return false;
    const ldns_rr *asked = ldns_rr_list_rr(ldns_pkt_question(query), 0);
    const ldns_rr *question = ldns_rr_list_rr(ldns_pkt_question(reply), 0);
    return question && ldns_rr_get_type(question) == ldns_rr_get_type(asked) &&
           ldns_rr_get_class(question) == ldns_rr_get_class(asked) &&
           ldns_dname_compare(ldns_rr_owner(question), ldns_rr_owner(asked)) == 0;
}

// The message, when it is an answer to the query; else null.
Packet matching(const ldns_pkt *query, const std::vector<uint8_t> &bytes) {
    ldns_pkt *parsed = nullptr;
    if (ldns_wire2pkt(&parsed, bytes.data(), bytes.size()) != LDNS_STATUS_OK)
        return Packet(nullptr);
    Packet reply(parsed);
    return answers(query, reply.get()) ? std::move(reply) : Packet(nullptr);
}

Packet ask_over_udp(const NameServer &server, const ldns_pkt *query, const std::vector<uint8_t> &wire,
                    Clock::time_point deadline) {
    const Socket socket = connected_socket(server, SOCK_DGRAM, deadline);
    if (!socket)
        return Packet(nullptr);
    // Sent twice, a second apart: one lost datagram must not cost the whole wait.
    for (int attempt = 0; attempt < 2 && Clock::now() < deadline; ++attempt) {
        if (::send(socket.get(), reinterpret_cast<const char *>(wire.data()), static_cast<int>(wire.size()), 0) < 0)
            return Packet(nullptr);
        const auto resend = std::min(deadline, Clock::now() + std::chrono::seconds(1));
        std::vector<uint8_t> bytes(65535);
        while (ready(socket, POLLIN, resend)) {
            const auto n =
                ::recv(socket.get(), reinterpret_cast<char *>(bytes.data()), static_cast<int>(bytes.size()), 0);
            if (n < 0 && would_block())
                continue;
            if (n < 0)
                return Packet(nullptr);
            if (Packet reply = matching(query, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n)))
                return reply;
        }
    }
    return Packet(nullptr);
}

Packet ask_over_tcp(const NameServer &server, const ldns_pkt *query, const std::vector<uint8_t> &wire,
                    Clock::time_point deadline) {
    const Socket socket = connected_socket(server, SOCK_STREAM, deadline);
    std::vector<uint8_t> framed{static_cast<uint8_t>(wire.size() >> 8), static_cast<uint8_t>(wire.size() & 0xFF)};
    framed.insert(framed.end(), wire.begin(), wire.end());
    if (!socket || !transfer_all(socket, true, framed.data(), framed.size(), deadline))
        return Packet(nullptr);
    for (;;) {
        uint8_t length[2];
        if (!transfer_all(socket, false, length, 2, deadline))
            return Packet(nullptr);
        std::vector<uint8_t> bytes(static_cast<size_t>(length[0] << 8 | length[1]));
        if (!transfer_all(socket, false, bytes.data(), bytes.size(), deadline))
            return Packet(nullptr);
        if (Packet reply = matching(query, bytes))
            return reply;
    }
}

// Whether the reply refers the name to the name servers of a zone cut at or above it: the answer
// an authoritative server gives for a delegation's NS records and its glue.
bool is_referral(const ldns_pkt *reply, const ldns_rdf *name) {
    if (ldns_pkt_aa(reply) || ldns_pkt_ancount(reply) != 0)
        return false;
    const ldns_rr_list *authority = ldns_pkt_authority(reply);
    for (size_t i = 0; i < ldns_rr_list_rr_count(authority); ++i) {
        const ldns_rr *rr = ldns_rr_list_rr(authority, i);
        if (ldns_rr_get_type(rr) == LDNS_RR_TYPE_NS &&
            (ldns_dname_compare(ldns_rr_owner(rr), name) == 0 || ldns_dname_is_subdomain(name, ldns_rr_owner(rr))))
            return true;
    }
    return false;
}

// The records of that name and type in one section, as zone-file text.
std::string records_in(const ldns_rr_list *section, const ldns_rdf *name, ldns_rr_type type) {
    std::string text;
    for (size_t i = 0; i < ldns_rr_list_rr_count(section); ++i) {
        const ldns_rr *rr = ldns_rr_list_rr(section, i);
        if (ldns_rr_get_type(rr) == type && ldns_dname_compare(ldns_rr_owner(rr), name) == 0)
            text += taken(ldns_rr2str(rr));
    }
    return text;
}

// What one server answered to one question: the reply, or why there is none.
struct Asked {
    Packet reply{nullptr};
    std::string failure;
    bool reached = false; // a reply came back, whatever its code
};

// Asks the server for the records of type at name, recursion desired or not, over UDP and, for a
// truncated answer, TCP, within the deadline and the question limit.
Asked ask(const NameServer &server, const ldns_rdf *name, ldns_rr_type type, bool recursion,
          Clock::time_point deadline) {
    Asked asked;
    deadline = std::min(deadline, Clock::now() + name_server_question_limit);
    const std::string shown = taken(ldns_rdf2str(name));
    const Packet query(ldns_pkt_query_new(ldns_rdf_clone(name), type, LDNS_RR_CLASS_IN, recursion ? LDNS_RD : 0));
    const Buffer buffer(ldns_buffer_new(LDNS_MAX_PACKETLEN));
    if (!query || !buffer) {
        asked.failure = "cannot ask for " + shown;
        return asked;
    }
    // An id nobody off the path can guess, so that a forged answer must see the question first.
    static std::random_device random;
    ldns_pkt_set_id(query.get(), static_cast<uint16_t>(random()));
    if (ldns_pkt2buffer_wire(buffer.get(), query.get()) != LDNS_STATUS_OK) {
        asked.failure = "cannot ask for " + shown;
        return asked;
    }
    const std::vector<uint8_t> wire(ldns_buffer_begin(buffer.get()),
                                    ldns_buffer_begin(buffer.get()) + ldns_buffer_position(buffer.get()));
    asked.reply = ask_over_udp(server, query.get(), wire, deadline);
    // A truncated answer is asked again over TCP, as every resolver does.
    if (asked.reply && ldns_pkt_tc(asked.reply.get()))
        asked.reply = ask_over_tcp(server, query.get(), wire, deadline);
    if (!asked.reply) {
        asked.failure = "no answer";
        return asked;
    }
    asked.reached = true;
    const ldns_pkt_rcode code = ldns_pkt_get_rcode(asked.reply.get());
    if (code != LDNS_RCODE_NOERROR && code != LDNS_RCODE_NXDOMAIN)
        asked.failure = "answered " + taken(ldns_pkt_rcode2str(code));
    return asked;
}

// The data of the answer's records of one type, as text: NS targets, addresses.
std::vector<std::string> answer_data(const ldns_pkt *reply, ldns_rr_type type) {
    std::vector<std::string> data;
    const RrList records(ldns_pkt_rr_list_by_type(reply, type, LDNS_SECTION_ANSWER));
    for (size_t i = 0; records && i < ldns_rr_list_rr_count(records.get()); ++i)
        data.push_back(taken(ldns_rdf2str(ldns_rr_rdf(ldns_rr_list_rr(records.get(), i), 0))));
    return data;
}

} // namespace

ServerAnswer ask_name_server(const NameServer &server, std::string_view zone, std::string_view host,
                             std::string_view type, Clock::time_point deadline) {
    ServerAnswer answer;
    const std::string fqdn = (zone::is_apex(host) ? "" : std::string(host) + ".") + std::string(zone) + ".";
    const Rdf name(ldns_dname_new_frm_str(fqdn.c_str()));
    if (!name) {
        answer.failure = "cannot ask for " + fqdn;
        return answer;
    }
    const ldns_rr_type wanted = ldns_get_rr_type_by_name(std::string(type).c_str());
    // No recursion: an authoritative server's own data, not a resolver's copy.
    const Asked asked = ask(server, name.get(), wanted, false, deadline);
    answer.failure = asked.failure;
    answer.reached = asked.reached;
    if (!answer.failure.empty())
        return answer;
    const ldns_pkt *reply = asked.reply.get();
    // The records as zone-file text, read back by the zone reader: one conversion to the service's form.
    std::string text = records_in(ldns_pkt_answer(reply), name.get(), wanted);
    if (is_referral(reply, name.get()))
        text += records_in(wanted == LDNS_RR_TYPE_NS ? ldns_pkt_authority(reply) : ldns_pkt_additional(reply),
                           name.get(), wanted);
    answer.records = zone::read_zone(text, zone).records;
    return answer;
}

std::vector<NameServer> system_resolvers() {
    std::vector<NameServer> resolvers;
    ldns_resolver *made = nullptr;
    if (ldns_resolver_new_frm_file(&made, nullptr) != LDNS_STATUS_OK || !made)
        return resolvers;
    const Resolver settings(made);
    ldns_rdf **addresses = ldns_resolver_nameservers(settings.get());
    for (size_t i = 0; i < ldns_resolver_nameserver_count(settings.get()); ++i) {
        NameServer resolver;
        resolver.address = taken(ldns_rdf2str(addresses[i]));
        resolver.port = ldns_resolver_port(settings.get());
        resolver.label = resolver.address;
        resolvers.push_back(std::move(resolver));
    }
    return resolvers;
}

NameServerList servers_of_zone(std::string_view zone, const std::vector<NameServer> &resolvers,
                               Clock::time_point deadline) {
    NameServerList list;
    const Rdf name(ldns_dname_new_frm_str((std::string(zone) + ".").c_str()));
    if (!name) {
        list.lookup_failure = "no DNS name";
        return list;
    }
    // The first resolver that answers is asked for the rest too.
    for (const NameServer &resolver : resolvers) {
        const Asked asked = ask(resolver, name.get(), LDNS_RR_TYPE_NS, true, deadline);
        if (!asked.reached)
            continue;
        for (const std::string &target : answer_data(asked.reply.get(), LDNS_RR_TYPE_NS)) {
            const Rdf target_name(ldns_dname_new_frm_str(target.c_str()));
            for (const ldns_rr_type type : {LDNS_RR_TYPE_A, LDNS_RR_TYPE_AAAA}) {
                const Asked address = target_name ? ask(resolver, target_name.get(), type, true, deadline) : Asked{};
                if (!address.failure.empty() || !address.reply)
                    continue;
                for (std::string &found : answer_data(address.reply.get(), type)) {
                    NameServer server;
                    server.label = zone::normalised_name(target) + " (" + found + ")";
                    server.address = std::move(found);
                    list.servers.push_back(std::move(server));
                }
            }
        }
        if (list.servers.empty())
            list.lookup_failure = "the system's resolver found no NS record with an address (" +
                                  taken(ldns_pkt_rcode2str(ldns_pkt_get_rcode(asked.reply.get()))) + ")";
        return list;
    }
    list.lookup_failure = "the system's resolver did not answer";
    return list;
}

// An unset or empty variable is no error, and "none" is valid too.
std::string name_server_setting_error() {
    const std::optional<std::string> setting = environment_value("VEXORA_DNS_SERVERS");
    return setting && !setting->empty() ? servers_of_setting(*setting).setting_error : std::string();
}

NameServerList zone_name_servers(std::string_view zone, Clock::time_point deadline) {
    const std::optional<std::string> setting = environment_value("VEXORA_DNS_SERVERS");
    if (setting && !setting->empty())
        return servers_of_setting(*setting);
    const std::vector<NameServer> resolvers = system_resolvers();
    if (!resolvers.empty())
        return servers_of_zone(zone, resolvers, deadline);
    NameServerList list;
    list.lookup_failure = "the system has no resolver to ask";
    return list;
}

} // namespace vexora::cli
