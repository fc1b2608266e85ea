// The certbot hooks and the zone export against the scripted service.

#include "cli_fixture.h"
#include "socket_compat.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace vexora::test {
namespace {

// Holds only letters, digits, "-" and "_", so it stands unescaped in a form body and the tests can
// compare it as it is. HostileNameServer also writes its length, and that length plus one, into
// single bytes, so it must stay under 255 characters.
const std::string validation = "gfj9Xq-Rl_3uXk5fNq1c2Y7Ht0a8ZbD4eW6sP2kM9vQ";

// Fixture for the hook commands. The account's domains are chosen to overlap: 13 lies below 12 and
// is spelled with a capital, and "le.com" is a plain text suffix of "example.com" without being a
// parent domain of it.
class AcmeHooks : public ScriptedCli {
protected:
    AcmeHooks() {
        // Scripted once here and served to each run of a test, until a test scripts Domain.List
        // anew.
        answer("Domain.List",
               {domain_list_reply({{"12", "example.com"}, {"13", "Sub.Example.com"}, {"14", "le.com"}})});
    }
    CliRun hook(const std::string &command, const std::string &domain, const Environment &extra = {}) {
        // The scripted service has no name server: only the listing is waited for.
        Environment env{{"CERTBOT_DOMAIN", domain}, {"CERTBOT_VALIDATION", validation}, {"VEXORA_DNS_SERVERS", "none"}};
        // Applied after the defaults, so a test can replace any of them, for example to name its
        // own DNS servers.
        for (const auto &[name, value] : extra)
            env[name] = value;
        return run({command}, env);
    }
};

TEST_F(AcmeHooks, AuthAddsTheChallengeToTheLongestMatchingDomainAndWaitsForIt) {
    struct Case {
        std::string certbot_domain, domain_id, host;
    };
    const std::vector<Case> cases = {
        {"www.sub.example.com", "13", "_acme-challenge.www"}, {"a.b.sub.example.com.", "13", "_acme-challenge.a.b"},
        {"sub.example.com", "13", "_acme-challenge"},         {"*.example.com", "12", "_acme-challenge"},
        {"WWW.Example.COM", "12", "_acme-challenge.www"},     {"www.le.com", "14", "_acme-challenge.www"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.certbot_domain);
        // The server keeps its request log across runs; without this, paths() would also return
        // the requests of the earlier cases.
        server.clear_requests();
        answer("Record.Create", {code_reply("1")});
        const std::string without = record_list_reply({{"1", "@", "默认", "A", "600", "192.0.2.1", "0", "1"}});
        const std::string with = record_list_reply({{"1", "@", "默认", "A", "600", "192.0.2.1", "0", "1"},
                                                    {"9", c.host, "默认", "TXT", "600", validation, "0", "1"}});
        // The first case is listed on the second poll only; one wait is enough to show it.
        const bool late = &c == &cases.front();
        // Two replies are served in turn, so the late case sees a list without the challenge first
        // and must ask again. With a single reply the first poll already succeeds.
        answer("Record.List", late ? std::vector<std::string>{without, with} : std::vector<std::string>{with});
        const CliRun result = hook("acme-auth", c.certbot_domain);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "添加记录成功\n");
        const std::vector<RawRequest> requests = server.requests();
        std::vector<std::string> expected{"/Domain.List", "/Record.Create", "/Record.List"};
        if (late)
            expected.push_back("/Record.List");
        ASSERT_EQ(paths(), expected);
        // The line is 默认 in percent-encoded UTF-8. Comparing the whole body also pins the order of
        // the fields and the fixed mx and ttl.
        EXPECT_EQ(requests[1].body, common_body + "&domain_id=" + c.domain_id + "&sub_domain=" + c.host +
                                        "&record_type=TXT&record_line=%E9%BB%98%E8%AE%A4&value=" + validation +
                                        "&mx=0&ttl=600");
        EXPECT_EQ(requests[2].body, common_body + "&domain_id=" + c.domain_id);
    }
}

TEST_F(AcmeHooks, AnyFullRecordNameTakesTheSameRoute) {
    struct Case {
        std::string name, domain_id, host;
    };
    // An alias's target, acme.sh's own test name, a name at the apex; trailing dot and case as lego
    // and users give them.
    const std::vector<Case> cases = {
        {"_acme-challenge.alias.sub.example.com", "13", "_acme-challenge.alias"},
        {"acmeTEST.www.example.com.", "12", "acmetest.www"},
        {"le.com", "14", "@"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        answer("Record.Create", {code_reply("1")});
        answer("Record.List", {record_list_reply({{"9", c.host, "默认", "TXT", "600", validation, "0", "1"}})});
        answer("Record.Remove", {code_reply("1")});
        const Environment env{{"CERTBOT_VALIDATION", validation}, {"VEXORA_DNS_SERVERS", "none"}};
        CliRun result = run({"acme-auth", "--name", c.name}, env);
        EXPECT_EQ(result.status, 0) << result.err;
        ASSERT_EQ(paths(), (std::vector<std::string>{"/Domain.List", "/Record.Create", "/Record.List"}));
        // "@" stands for the domain itself and is percent-encoded in the form body; the other
        // hosts hold nothing that needs escaping.
        const std::string sent_host = c.host == "@" ? "%40" : c.host;
        // The "&" on both sides makes this match whole fields: a sent host of "acmetest.www2"
        // would not pass for "acmetest.www".
        EXPECT_NE(server.requests()[1].body.find("&domain_id=" + c.domain_id + "&sub_domain=" + sent_host + "&"),
                  std::string::npos)
            << server.requests()[1].body;
        result = run({"acme-cleanup", "--name", c.name}, env);
        EXPECT_EQ(result.out, "删除记录成功\n") << result.err;
    }
    // --name replaces only CERTBOT_DOMAIN. The validation still has to come from the environment,
    // and its absence is a usage error (2), not a failed operation (1).
    const CliRun result = run({"acme-auth", "--name", "www.example.com"}, {{"VEXORA_DNS_SERVERS", "none"}});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("CERTBOT_VALIDATION must be set"), std::string::npos) << result.err;
}

TEST_F(AcmeHooks, NoMatchingDomainIsAnErrorThatSaysSo) {
    answer("Record.Create", {code_reply("1")});
    // Suffixes count on label boundaries only: "ample.com" is no domain of "example.com".
    for (const std::string domain : {"example.net", "notexample.com", "ample.com"}) {
        SCOPED_TRACE(domain);
        server.clear_requests();
        for (const std::string command : {"acme-auth", "acme-cleanup"}) {
            const CliRun result = hook(command, domain);
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.err.find(domain), std::string::npos) << result.err;
        }
        // Both commands stop after the listing: nothing is created, and no record list is fetched
        // for a domain that was not found.
        EXPECT_EQ(paths(), (std::vector<std::string>{"/Domain.List", "/Domain.List"}));
    }
    // Run without the hook helper, so neither CERTBOT variable is passed.
    const CliRun result = run({"acme-auth"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("CERTBOT_DOMAIN"), std::string::npos);
}

TEST_F(AcmeHooks, AuthGivesUpWhenTheRecordIsNeverListed) {
    answer("Record.Create", {code_reply("1")});
    // Host and type fit but the value is another one, so this record must not be taken for the new
    // challenge.
    answer("Record.List", {record_list_reply({{"9", "_acme-challenge.www", "默认", "TXT", "600", "other", "0", "1"}})});
    // With a wait of 0 seconds the command gives up without sleeping, which keeps the test fast.
    CliRun result = hook("acme-auth", "www.example.com", {{"VEXORA_ACME_WAIT_SECONDS", "0"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("did not list"), std::string::npos) << result.err;

    // The service refusing the record: its message, and no waiting.
    server.clear_requests();
    answer("Record.Create", {code_reply("8")});
    result = hook("acme-auth", "www.example.com");
    EXPECT_EQ(result.status, 1);
    // The service's own message is printed alone, without the "vexora-cli: " prefix that the
    // program's own messages carry.
    EXPECT_EQ(result.err, "主机记录错误\n");
    EXPECT_EQ(paths(), (std::vector<std::string>{"/Domain.List", "/Record.Create"}));

    result = hook("acme-auth", "www.example.com", {{"VEXORA_ACME_WAIT_SECONDS", "soon"}});
    EXPECT_EQ(result.status, 2);
}

TEST_F(AcmeHooks, AuthOfAChallengeListedAlreadyIsSuccessAndCleanupRemovesItOnce) {
    // certbot asks again for a pending challenge: the service refuses the same record twice.
    answer("Record.Create", {code_reply("13")});
    // Builds a list with the one challenge record, varying just the two fields that decide whether
    // name servers would answer it.
    const auto listed = [](const std::string &line, const std::string &enabled) {
        return record_list_reply({{"5", "_acme-challenge.www", line, "TXT", "600", validation, "0", enabled}});
    };
    // After the refusal the command looks at the list. The same host, type and value, enabled on
    // the line 默认, means that the goal is already met, so the status is 0 and the note goes to
    // stderr.
    answer("Record.List", {listed("默认", "1")});
    CliRun result = hook("acme-auth", "www.example.com");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vexora-cli: the TXT record _acme-challenge.www of example.com holds that value already\n");

    // A copy no name server answers (disabled, or on another line) is the refusal it was.
    for (const auto &[line, enabled] : std::vector<std::pair<std::string, std::string>>{{"默认", "0"}, {"电信", "1"}}) {
        answer("Record.List", {listed(line, enabled)});
        result = hook("acme-auth", "www.example.com");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "记录重复或者和 CNAME 记录冲突\n");
    }

    server.clear_requests();
    // The first cleanup finds the record and removes it; the second gets the empty list and sends
    // no Record.Remove.
    answer("Record.List", {listed("默认", "1"), record_list_reply({})});
    answer("Record.Remove", {code_reply("1")});
    EXPECT_EQ(hook("acme-cleanup", "www.example.com").out, "删除记录成功\n");
    result = hook("acme-cleanup", "www.example.com");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/Domain.List", "/Record.List", "/Record.Remove", "/Domain.List",
                                                 "/Record.List"}));
}

TEST_F(AcmeHooks, TextFromTheCallerOrTheServiceCannotDriveTheTerminal) {
    answer("Domain.List", {domain_list_reply({{"12", "example.com\x1b[2J"}, {"13", "paused.example", "disable"}})});
    // The literal is split because a hex escape takes as many hex digits as follow: joined, "\x07"
    // would swallow the "e" of "example". The option with "\x9b" further down is split before
    // "31m" for the same reason.
    const CliRun unknown = hook("acme-auth", "www.\x1b]0;owned\x07"
                                             "example.net");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "vexora-cli: no domain of the account matches www.\\x1b]0;owned\\x07example.net\n");

    answer("Record.List", {record_list_reply({})});
    // The escape sequence is part of the listed domain name here, so the name matches. The message
    // must then show it as printable text, although it came from the service and not only from the
    // caller.
    const CliRun cleanup = hook("acme-cleanup", "www.example.com\x1b[2J");
    EXPECT_EQ(cleanup.status, 0);
    EXPECT_EQ(cleanup.err, "vexora-cli: no TXT record _acme-challenge.www of example.com\\x1b[2J with that value: "
                           "nothing to remove\n");

    // Words of the command line that a usage error quotes.
    for (const auto &[arguments, quoted] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"records\x1b[2J"}, "unknown command \"records\\x1b[2J\""},
             {{"records", "example.com",
               "--colour\xc2\x9b"
               "31m"},
              "unknown option --colour\\u009b31m"}}) {
        const CliRun usage = run(arguments);
        // U+009B, sent as the bytes C2 9B, is a one-character control sequence introducer, so it
        // has to be escaped just like ESC followed by "[".
        EXPECT_EQ(usage.status, 2);
        EXPECT_EQ(usage.err, "vexora-cli: " + quoted + "\nsee vexora-cli --help\n");
    }

    // A paused domain takes the record, but its name servers may not answer it.
    answer("Record.Create", {code_reply("1")});
    // The domain itself is being validated, so the host is "_acme-challenge" with no further
    // label.
    answer("Record.List", {record_list_reply({{"9", "_acme-challenge", "默认", "TXT", "600", validation, "0", "1"}})});
    const CliRun paused = hook("acme-auth", "paused.example");
    EXPECT_EQ(paused.status, 0) << paused.err;
    EXPECT_EQ(paused.err, "vexora-cli: warning: paused.example is paused (暂停): its records may not be served\n");
}

TEST_F(AcmeHooks, AuthWaitsForTheNameServersAndSaysWhichNeverAnswered) {
    // A setting it cannot read stops it before anything is sent.
    for (const std::string setting : {"127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "::1:53", "[::1]53",
                                      "ns1.example.net:53", "127.0.0.1:53,,127.0.0.2", "127.0.0.1 :53"}) {
        SCOPED_TRACE(setting);
        server.clear_requests();
        const CliRun result = hook("acme-auth", "www.example.com", {{"VEXORA_DNS_SERVERS", setting}});
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("VEXORA_DNS_SERVERS takes HOST:PORT"), std::string::npos) << result.err;
        // The setting is read before the first request, so a typing error cannot leave a record
        // behind that nobody waits for.
        EXPECT_TRUE(server.requests().empty());
    }
    // A name server that never answers: the record is listed, but not live.
    uint16_t silent_port = 0;
    // The socket is bound but not read, so a query to this port gets no answer. It stays open
    // until the command has ended, which keeps the port from passing to another program.
    const int silent = loopback_socket(SOCK_DGRAM, silent_port);
    ASSERT_GE(silent, 0);
    const std::string port = std::to_string(silent_port);
    answer("Record.Create", {code_reply("1")});
    answer("Record.List",
           {record_list_reply({{"9", "_acme-challenge.www", "默认", "TXT", "600", validation, "0", "1"}})});
    const CliRun result =
        hook("acme-auth", "www.example.com",
             {{"VEXORA_DNS_SERVERS", "[::1]:" + port + ",127.0.0.1:" + port}, {"VEXORA_ACME_WAIT_SECONDS", "0"}});
    close_socket(silent);
    EXPECT_EQ(result.status, 1);
    // Both servers are named, in the order of the setting and with the brackets of the IPv6
    // address kept.
    EXPECT_EQ(result.err, "vexora-cli: the name server(s) [::1]:" + port + ", 127.0.0.1:" + port +
                              " did not answer the TXT record _acme-challenge.www of example.com within 0 s\n");
}

// A name server on loopback, UDP and TCP on one port, that answers every question with the
// challenge's value as a hostile one would: forged messages before (or instead of) the answer, or a
// TCP answer a byte at a time.
class HostileNameServer {
public:
    // forged_only sends four wrong messages and no answer, forged_then_real adds the right one
    // after them, and dripping pushes the client to TCP, where the answer comes too slowly.
    enum class Kind { forged_only, forged_then_real, dripping };
    explicit HostileNameServer(Kind kind) : m_kind(kind) {
        // Both sockets need the same port number. UDP binds to port 0 and the system picks one;
        // TCP then tries that number. If it is taken there, both are closed and m_tcp returns to
        // -1, which starts another attempt, 20 at most.
        for (int attempt = 0; attempt < 20 && m_tcp < 0; ++attempt) {
            m_udp = open_socket(SOCK_DGRAM);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            bind(m_udp, reinterpret_cast<sockaddr *>(&address), size);
            getsockname(m_udp, reinterpret_cast<sockaddr *>(&address), &size);
            m_port = ntohs(address.sin_port);
            m_tcp = open_socket(SOCK_STREAM);
            if (bind(m_tcp, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(m_tcp, 4) != 0) {
                close_socket(m_tcp);
                close_socket(m_udp);
                m_tcp = -1;
            }
        }
        // Started last, since serve() uses both sockets as soon as it runs.
        m_thread = std::thread([this] { serve(); });
    }
    ~HostileNameServer() {
        // The order matters: the flag lets serve() and drip() leave their loops, join() waits for
        // that, and only then are the sockets closed. Closing them earlier would pull them away
        // from a thread still polling.
        m_stop = true;
        m_thread.join();
        close_socket(m_udp);
        close_socket(m_tcp);
    }
    std::string setting() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    // The reply to a query: its id and question, the given flags, and one TXT record of the value.
    static std::string reply(const std::string &query, uint16_t flags, bool with_record) {
        size_t end = 12;
        while (end < query.size() && query[end] != 0)
            end += 1 + static_cast<unsigned char>(query[end]);
        std::string out = query.substr(0, 2);
        // Header after the id: the flags, high byte first, then four 16-bit counts: one question,
        // one or no answer, no authority and no additional records.
        out += {static_cast<char>(flags >> 8),
                static_cast<char>(flags & 0xFF),
                0,
                1,
                0,
                static_cast<char>(with_record ? 1 : 0),
                0,
                0,
                0,
                0};
        // The 5 covers the closing zero byte, the type and the class: with end at 44, 37 bytes are
        // copied. Anything after the question in the query is left out, which agrees with the zero
        // counts above.
        out += query.substr(12, end + 5 - 12);
        if (with_record) {
            // C0 0C is a compression pointer to offset 12, the name in the question. Then come
            // type 16 (TXT), class 1 (IN), a TTL of 60 and the data length. That length is one
            // more than the value's, because the text carries its own length byte: 44 and 43 here.
            out += {'\xC0',
                    12,
                    0,
                    16,
                    0,
                    1,
                    0,
                    0,
                    0,
                    60,
                    0,
                    static_cast<char>(validation.size() + 1),
                    static_cast<char>(validation.size())};
            out += validation;
        }
        return out;
    }
    void serve() {
        while (!m_stop) {
            // Polled for at most 50 ms at a time, so that a request to stop is noticed soon even
            // when no query comes. One thread serves both sockets, so datagrams wait while drip()
            // runs.
            pollfd fds[2] = {{static_cast<decltype(pollfd::fd)>(m_udp), POLLIN, 0},
                             {static_cast<decltype(pollfd::fd)>(m_tcp), POLLIN, 0}};
            if (poll_sockets(fds, 2, 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                answer_datagram();
            if (fds[1].revents & POLLIN)
                drip();
        }
    }
    void answer_datagram() {
        char buffer[512];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const auto n = recvfrom(m_udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &size);
        // 17 bytes are the smallest query with a question: 12 of header, 1 for an empty name, 4
        // for type and class. Shorter ones would break the offsets that reply() and the edits
        // below use.
        if (n < 17)
            return;
        const std::string query(buffer, static_cast<size_t>(n));
        const auto send = [&](const std::string &message) {
            sendto(m_udp, message.data(), static_cast<int>(message.size()), 0, reinterpret_cast<sockaddr *>(&from),
                   size);
        };
        if (m_kind == Kind::dripping)
            return send(reply(query, 0x8200, false)); // truncated: ask again over TCP
        // Both start as full copies of the right answer, so each forgery differs in one respect
        // only and tests one check of the client. The flags 0x8400 mean a reply from an
        // authoritative server.
        std::string other_id = reply(query, 0x8400, true), question = other_id;
        other_id[1] = static_cast<char>(other_id[1] ^ 1);
        // Offset 12 is the length of the first label, so 13 is its first character: "_" (0x5F)
        // turns into "~" (0x7E). The record's name changes with it, as it points back to the
        // question.
        question[13] = static_cast<char>(question[13] ^ 0x20 ^ 1); // another name, not only another case
        send(other_id);
        send(reply(query, 0x0400, true));          // no reply bit
        send(reply(query, 0x8400 | 0x1000, true)); // opcode 2
        send(question);
        // Sent last on purpose: the client has to discard four messages and keep listening to get
        // this one.
        if (m_kind == Kind::forged_then_real)
            send(reply(query, 0x8400, true));
    }
    // A whole answer, a byte every half second: 50 s for it.
    void drip() {
        const int connection = static_cast<int>(accept(m_tcp, nullptr, nullptr));
        char buffer[514];
        const auto n = recv(connection, buffer, sizeof buffer, 0);
        if (n > 19) {
            // Over TCP a two-byte length comes before the message, so it is skipped here to give
            // reply() the same layout as a datagram; framed puts the answer's own length in front,
            // high byte first.
            const std::string message = reply(std::string(buffer + 2, static_cast<size_t>(n - 2)), 0x8400, true);
            const std::string framed =
                std::string{static_cast<char>(message.size() >> 8), static_cast<char>(message.size() & 0xFF)} + message;
            for (size_t i = 0; i < framed.size() && !m_stop && peer_still_open(connection); ++i) {
                send(connection, framed.data() + i, 1, no_sigpipe);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        }
        close_socket(connection);
    }

    Kind m_kind;
    // A negative m_tcp means that no port pair has been found yet; the constructor's loop depends
    // on that.
    int m_udp = -1, m_tcp = -1;
    uint16_t m_port = 0;
    // Atomic because the test's thread sets it while the serving thread reads it.
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

TEST_F(AcmeHooks, OnlyTheAnswerToItsQuestionCountsAndTheWaitEndsOnTime) {
    struct Case {
        HostileNameServer::Kind kind;
        int status;
    };
    const std::vector<Case> cases = {
        {HostileNameServer::Kind::forged_only, 1},
        {HostileNameServer::Kind::forged_then_real, 0},
        {HostileNameServer::Kind::dripping, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Created anew for each case and destroyed at the end of the round, so a late message of
        // one kind cannot reach the next run.
        const HostileNameServer name_server(c.kind);
        answer("Record.Create", {code_reply("1")});
        answer("Record.List",
               {record_list_reply({{"9", "_acme-challenge.www", "默认", "TXT", "600", validation, "0", "1"}})});
        // A steady clock, so a change of the system time during the run cannot distort the
        // measured wait.
        const auto start = std::chrono::steady_clock::now();
        const CliRun result = hook("acme-auth", "www.example.com",
                                   {{"VEXORA_DNS_SERVERS", name_server.setting()}, {"VEXORA_ACME_WAIT_SECONDS", "2"}});
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.status, c.status) << result.err;
        // The dripped answer would take 50 s; the wait is 2 s, and ends within a few more under load.
        EXPECT_LT(took, std::chrono::seconds(20));
    }
}

TEST_F(AcmeHooks, CleanupRemovesEveryMatchingChallengeRecordAndNothingElse) {
    // Records 5 and 9 match in host, type and value; 6 differs in value, 7 in type and 8 in host.
    // Number 9 is disabled and is removed all the same, whereas acme-auth does not accept a
    // disabled copy.
    answer("Record.List", {record_list_reply({
                              {"5", "_acme-challenge.www", "默认", "TXT", "600", validation, "0", "1"},
                              {"6", "_acme-challenge.www", "默认", "TXT", "600", "an older validation", "0", "1"},
                              {"7", "_acme-challenge.www", "默认", "A", "600", validation, "0", "1"},
                              {"8", "_acme-challenge", "默认", "TXT", "600", validation, "0", "1"},
                              {"9", "_acme-challenge.www", "默认", "TXT", "600", validation, "0", "0"},
                          })});
    answer("Record.Remove", {code_reply("1")});
    CliRun result = hook("acme-cleanup", "www.example.com");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "删除记录成功\n删除记录成功\n");
    std::vector<RawRequest> requests = server.requests();
    // One domain list, one record list and two removals. This must hold before requests[2] and
    // requests[3] are read.
    ASSERT_EQ(requests.size(), 4u);
    // In the list's row order: R1, R5, ... puts id 9 second.
    EXPECT_EQ(requests[2].body, common_body + "&domain_id=12&record_id=5");
    EXPECT_EQ(requests[3].body, common_body + "&domain_id=12&record_id=9");

    // Nothing left to remove is not an error: certbot runs the cleanup whatever happened.
    server.clear_requests();
    answer("Record.List", {record_list_reply({})});
    result = hook("acme-cleanup", "www.example.com");
    EXPECT_EQ(result.status, 0);
    // No Record.Remove follows an empty list.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/Domain.List", "/Record.List"}));
}

TEST_F(ScriptedCli, ExportWarnsWhenNoNameServerWouldLoadTheZone) {
    answer("Domain.List", {domain_list_reply({{"12", "example.com"}})});
    // The NS record is listed with its enabled flag at "0", so it reaches the export but does not
    // count as a name server of the zone.
    answer("Record.List", {record_list_reply({
                              {"1", "@", "默认", "A", "600", "192.0.2.1", "0", "1"},
                              {"2", "@", "默认", "NS", "600", "ns1.example.net.", "0", "0"},
                          })});
    CliRun result = run({"export", "12"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("$ORIGIN example.com.\n")) << result.out;
    // A leading ";" makes the line a comment in a zone file: the disabled record is kept in the
    // export without being loaded.
    EXPECT_NE(result.out.find("\n;vexora disabled : @ 600 IN NS ns1.example.net.\n"), std::string::npos) << result.out;
    // A disabled NS record serves nobody.
    EXPECT_EQ(result.err, "vexora-cli: warning: example.com lists no NS record for @ (line 默认, enabled): no name "
                          "server will load this zone\n");
    EXPECT_EQ(paths(), (std::vector<std::string>{"/Domain.List", "/Record.List"}));

    // An id the account does not hold.
    const CliRun missing = run({"export", "99"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("99"), std::string::npos);
}

} // namespace
} // namespace vexora::test
