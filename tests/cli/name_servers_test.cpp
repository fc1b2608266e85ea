/*
 * Checks how servers_of_zone finds a zone's name servers by pointing it at DNS resolvers that run
 * inside the test process. Each TableResolver binds a loopback UDP socket and answers from its own
 * thread, so a test constructs resolvers, passes their server() entries in the order to be tried
 * and compares the returned list. Servers found are compared as flat strings through labels(), and
 * a failed search by its lookup_failure text. One test covers whose answer counts, the other the
 * deadline when nobody answers.
 */
#include <gtest/gtest.h>

#include "cli/name_servers.h"

#include "socket_compat.h"

#include <ldns/ldns.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vexora::cli {
namespace {

using namespace std::chrono_literals;
using test::close_socket;
using test::loopback_socket;
using test::poll_sockets;

// A resolver on loopback (UDP) that answers from a table: "NAME TYPE" to the answer's records as
// zone-file lines. A question the table lacks goes unanswered, as from a resolver that cannot reach
// further; an empty table is a resolver that never answers.
class TableResolver {
public:
    using Table = std::map<std::string, std::vector<std::string>>;
    // The port must be known before the label can be built from it, and the socket must be open
    // before the thread starts, because serve() uses m_socket as soon as it runs.
    explicit TableResolver(Table table) : m_table(std::move(table)) {
        m_socket = loopback_socket(SOCK_DGRAM, m_server.port);
        m_server.address = "127.0.0.1";
        m_server.label = "127.0.0.1:" + std::to_string(m_server.port);
        m_thread = std::thread([this] { serve(); });
    }
    ~TableResolver() {
        // Joining before closing keeps serve() from polling a closed descriptor. The thread sees
        // the flag once its current poll ends, within about 50 ms when no datagram arrives.
        m_stop = true;
        m_thread.join();
        close_socket(m_socket);
    }
    const NameServer &server() const { return m_server; }

private:
    void serve() {
        while (!m_stop) {
            pollfd one{static_cast<decltype(pollfd::fd)>(m_socket), POLLIN, 0};
            if (poll_sockets(&one, 1, 50) > 0 && (one.revents & POLLIN))
                answer_one();
        }
    }
    void answer_one() {
        uint8_t buffer[512];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const auto n = recvfrom(m_socket, reinterpret_cast<char *>(buffer), sizeof buffer, 0,
                                reinterpret_cast<sockaddr *>(&from), &size);
        ldns_pkt *query = nullptr;
        // The datagram has been read by now, so a resolver with an empty table drains its socket
        // and stays silent, as does one that receives bytes ldns cannot parse.
        if (n <= 0 || m_table.empty() || ldns_wire2pkt(&query, buffer, static_cast<size_t>(n)) != LDNS_STATUS_OK)
            return;
        const ldns_rr *question = ldns_rr_list_rr(ldns_pkt_question(query), 0);
        char *owner = ldns_rdf2str(ldns_rr_owner(question));
        char *type = ldns_rr_type2str(ldns_rr_get_type(question));
        // ldns prints the owner with its trailing dot, so a key looks like "ns1.example.test.
        // AAAA", and the table must spell names the same way.
        const auto found = m_table.find(std::string(owner) + " " + type);
        free(owner);
        free(type);
        if (found != m_table.end()) {
            ldns_pkt *reply = ldns_pkt_new();
            // A client matches a reply to its question by ID and question section, so both come
            // from the query.
            ldns_pkt_set_id(reply, ldns_pkt_id(query));
            ldns_pkt_set_qr(reply, true);
            ldns_pkt_set_rd(reply, ldns_pkt_rd(query));
            ldns_pkt_set_ra(reply, true);
            // Each packet frees its own records, so the reply gets a clone; sharing the query's
            // record would free it twice below.
            ldns_pkt_push_rr(reply, LDNS_SECTION_QUESTION, ldns_rr_clone(question));
            // A key with an empty list still gets a reply, NOERROR without answer records, whereas
            // a missing key gets none.
            for (const std::string &line : found->second) {
                ldns_rr *record = nullptr;
                if (ldns_rr_new_frm_str(&record, line.c_str(), 0, nullptr, nullptr) == LDNS_STATUS_OK)
                    ldns_pkt_push_rr(reply, LDNS_SECTION_ANSWER, record);
            }
            uint8_t *wire = nullptr;
            size_t wire_size = 0;
            if (ldns_pkt2wire(&wire, reply, &wire_size) == LDNS_STATUS_OK)
                sendto(m_socket, reinterpret_cast<const char *>(wire), static_cast<int>(wire_size), 0,
                       reinterpret_cast<sockaddr *>(&from), size);
            free(wire);
            ldns_pkt_free(reply);
        }
        ldns_pkt_free(query);
    }

    Table m_table;
    NameServer m_server;
    int m_socket = -1;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// One server lies inside the zone with both address types, the other outside it with IPv4 only.
const TableResolver::Table example_zone{
    {"example.test. NS", {"example.test. 300 IN NS ns1.example.test.", "example.test. 300 IN NS ns2.elsewhere.test."}},
    {"ns1.example.test. A", {"ns1.example.test. 300 IN A 192.0.2.1"}},
    {"ns1.example.test. AAAA", {"ns1.example.test. 300 IN AAAA 2001:db8::1"}},
    {"ns2.elsewhere.test. A", {"ns2.elsewhere.test. 300 IN A 192.0.2.2"}},
    {"ns2.elsewhere.test. AAAA", {}},
};

std::vector<std::string> labels(const NameServerList &list) {
    std::vector<std::string> out;
    for (const NameServer &server : list.servers)
        out.push_back(server.label + " " + server.address + " " + std::to_string(server.port));
    return out;
}

TEST(ZoneNameServers, TheFirstResolverThatAnswersFindsTheServersAndTheirAddresses) {
    const TableResolver silent(TableResolver::Table{}), answering(example_zone),
        empty(TableResolver::Table{{"example.test. NS", {}}});
    // Two NS records give three entries, one per address, with port 53 rather than the port of the
    // resolver that was asked.
    const std::vector<std::string> found{"ns1.example.test (192.0.2.1) 192.0.2.1 53",
                                         "ns1.example.test (2001:db8::1) 2001:db8::1 53",
                                         "ns2.elsewhere.test (192.0.2.2) 192.0.2.2 53"};
    // Silence moves the search on to the next resolver, but a reply settles it even when it holds
    // nothing: with {empty, answering} the second could supply servers, yet none are expected.
    struct Case {
        const char *what;
        std::vector<NameServer> resolvers;
        std::vector<std::string> servers;
        std::string failure;
    } cases[] = {
        {"answering", {answering.server()}, found, ""},
        {"silent, then answering", {silent.server(), answering.server()}, found, ""},
        {"answering, then silent", {answering.server(), silent.server()}, found, ""},
        {"no NS record",
         {empty.server(), answering.server()},
         {},
         "the system's resolver found no NS record with an address (NOERROR)"},
        {"silent only", {silent.server()}, {}, "the system's resolver did not answer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const NameServerList list = servers_of_zone("example.test", c.resolvers, Clock::now() + 10s);
        EXPECT_EQ(labels(list), c.servers);
        EXPECT_EQ(list.lookup_failure, c.failure);
    }
}

TEST(ZoneNameServers, FindingThemEndsByTheDeadline) {
    // Three resolvers that never answer would take the question limit each.
    const TableResolver first(TableResolver::Table{}), second(TableResolver::Table{}), third(TableResolver::Table{});
    const auto start = Clock::now();
    const NameServerList list =
        servers_of_zone("example.test", {first.server(), second.server(), third.server()}, start + 1s);
    // This leaves 1.5 s beyond the 1 s deadline for a slow machine.
    EXPECT_LT(Clock::now() - start, 2500ms);
    EXPECT_TRUE(list.servers.empty());
    EXPECT_EQ(list.lookup_failure, "the system's resolver did not answer");
}

} // namespace
} // namespace vexora::cli
