// The sandbox's name server asked by the tools users check DNS with, dig and kdig: the demo zones
// as the "默认" line serves them, changes through the API served at once, negative answers with
// the SOA, and what it refuses.

#include "sandbox_fixture.h"

#include "api/domain_operations.h"
#include "api/message_texts.h"
#include "api/record_operations.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>

namespace vexora::test {
namespace {

struct PipeClose {
    void operator()(std::FILE *pipe) const { pclose(pipe); }
};

// What a tool printed (standard error too). The arguments are names and options of the test's
// own, which need no quoting.
std::string run(const std::string &command) {
    std::unique_ptr<std::FILE, PipeClose> pipe(popen((command + " 2>&1").c_str(), "r"));
    std::string output;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        output += buffer;
    return output;
}

// One answer as dig and kdig print it; both head their sections alike.
struct Answer {
    std::string status, flags;
    std::vector<std::string> answer, authority; // records, white space squeezed to one blank
    std::string output;
};

Answer parse(const std::string &output) {
    Answer parsed;
    parsed.output = output;
    std::smatch match;
    if (std::regex_search(output, match, std::regex("status: ([A-Z]+)")))
        parsed.status = match[1];
    if (std::regex_search(output, match, std::regex(";; [Ff]lags: ([a-z ]*)")))
        parsed.flags = match[1];
    std::istringstream lines(output);
    std::vector<std::string> *section = nullptr;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(";; ANSWER SECTION"))
            section = &parsed.answer;
        else if (line.starts_with(";; AUTHORITY SECTION"))
            section = &parsed.authority;
        else if (line.empty() || line.starts_with(";"))
            section = nullptr;
        else if (section)
            section->push_back(std::regex_replace(line, std::regex("[ \t]+"), " "));
    }
    return parsed;
}

std::vector<std::string> lower_case(std::vector<std::string> lines) {
    for (std::string &line : lines)
        for (char &c : line)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lines;
}

// The strings of a TXT record line, unescaped (\DDD and \X) and joined.
std::string txt_of(const std::string &line) {
    std::string out;
    bool quoted = false;
    for (size_t i = line.find('"'); i != std::string::npos && i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted && c == '\\' && i + 3 < line.size() &&
                   std::isdigit(static_cast<unsigned char>(line[i + 1]))) {
            out += static_cast<char>(std::stoi(line.substr(i + 1, 3)));
            i += 3;
        } else if (quoted && c == '\\' && i + 1 < line.size()) {
            out += line[++i];
        } else if (quoted) {
            out += c;
        }
    }
    return out;
}

size_t string_count(const std::string &line) {
    size_t quotes = 0;
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '\\')
            ++i;
        else
            quotes += line[i] == '"';
    return quotes / 2;
}

enum class Tool { dig, kdig };
enum class Over { udp, tcp };
void PrintTo(Tool tool, std::ostream *out) {
    *out << (tool == Tool::dig ? "dig" : "kdig");
}
void PrintTo(Over over, std::ostream *out) {
    *out << (over == Over::udp ? "UDP" : "TCP");
}

class SandboxDns : public SandboxTest {
protected:
    static void SetUpTestSuite() {
        sandbox = std::make_unique<SandboxProcess>(std::vector<std::string>{"--dns-port", "0"});
    }
    void SetUp() override {
        if (std::string(DIG_PROGRAM).empty() || std::string(KDIG_PROGRAM).empty())
            GTEST_SKIP() << "dig and kdig are needed (Debian's bind9-dnsutils and knot-dnsutils)";
        SandboxTest::SetUp();
    }

    static std::string command(Tool tool, Over over, const std::string &query) {
        const std::string port = std::to_string(sandbox->dns_port());
        if (tool == Tool::dig)
            return std::string(DIG_PROGRAM) + " @127.0.0.1 -p " + port + " +norec +noidnout +time=3 +tries=1" +
                   (over == Over::tcp ? " +tcp " : " ") + query;
        return std::string(KDIG_PROGRAM) + " @127.0.0.1 -p " + port + " +norec +noidn +time=3 +retry=0" +
               (over == Over::tcp ? " +tcp " : " ") + query;
    }
    static Answer ask(const std::string &query, Tool tool = Tool::dig, Over over = Over::udp) {
        return parse(run(command(tool, over, query)));
    }

    static std::string domain_id(const std::string &name) { return id_where(listed_domains(), 1, name); }
};

// The demo zones as both tools read them, over both transports: the records of "默认" only.
struct Served {
    std::string query;
    std::vector<std::string> answer; // records in order, "NAME TTL IN TYPE DATA"
};

const std::vector<Served> served_records = {
    {"vexora-demo.com A", {"vexora-demo.com. 600 IN A 203.0.113.10"}},
    {"ipv6.vexora-demo.com AAAA", {"ipv6.vexora-demo.com. 600 IN AAAA 2001:db8:85a3::8a2e:370:7334"}},
    {"www.vexora-demo.com CNAME", {"www.vexora-demo.com. 600 IN CNAME vexora-demo.com."}},
    // A CNAME inside the zone is followed; names compare without case.
    {"WWW.Vexora-Demo.com A",
     {"www.vexora-demo.com. 600 IN CNAME vexora-demo.com.", "vexora-demo.com. 600 IN A 203.0.113.10"}},
    {"vexora-demo.com MX",
     {"vexora-demo.com. 3600 IN MX 5 mx1.vexora-demo.com.", "vexora-demo.com. 3600 IN MX 10 mx2.vexora-demo.com."}},
    {"vexora-demo.com NS",
     {"vexora-demo.com. 86400 IN NS ns1.vexora.example.", "vexora-demo.com. 86400 IN NS ns2.vexora.example."}},
    {"vexora-demo.com TXT",
     {"vexora-demo.com. 3600 IN TXT \"v=spf1 ip4:203.0.113.0/24 include:_spf.vexora.example ~all\""}},
    {"xn--fsqp3lp2iix1a.xn--fiqs8s A", {"xn--fsqp3lp2iix1a.xn--fiqs8s. 600 IN A 203.0.113.80"}},
};

class SandboxDnsRecords : public SandboxDns, public ::testing::WithParamInterface<std::tuple<Tool, Over>> {};

TEST_P(SandboxDnsRecords, DemoZonesServedOnTheDefaultLine) {
    const auto [tool, over] = GetParam();
    for (const Served &expected : served_records) {
        const Answer answer = ask(expected.query, tool, over);
        EXPECT_EQ(answer.status, "NOERROR") << answer.output;
        EXPECT_NE(answer.flags.find("aa"), std::string::npos) << answer.output;
        EXPECT_EQ(lower_case(answer.answer), lower_case(expected.answer)) << answer.output;
    }
    // The Chinese TXT value, byte for byte.
    const Answer chinese = ask("xn--fsqp3lp2iix1a.xn--fiqs8s TXT", tool, over);
    ASSERT_EQ(chinese.answer.size(), 1u) << chinese.output;
    EXPECT_EQ(txt_of(chinese.answer[0]), "欢迎 光临 示例商店");
    EXPECT_EQ(ask("vexora-demo.com SOA", tool, over).answer.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Tools, SandboxDnsRecords,
                         ::testing::Combine(::testing::Values(Tool::dig, Tool::kdig),
                                            ::testing::Values(Over::udp, Over::tcp)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) == Tool::dig ? "dig" : "kdig") +
                                    (std::get<1>(info.param) == Over::udp ? "Udp" : "Tcp");
                         });

// Other lines are views for other networks: the 电信 and 联通 addresses of @ are not in the answer
// above, and a name that has records on other lines only does not exist here.
TEST_F(SandboxDns, OtherLinesAndDisabledRecordsNotServed) {
    const Answer other_lines = ask("www.xn--fsqp3lp2iix1a.xn--fiqs8s A");
    EXPECT_EQ(other_lines.status, "NXDOMAIN") << other_lines.output;
    const Answer disabled = ask("old.vexora-demo.com A");
    EXPECT_EQ(disabled.status, "NXDOMAIN") << disabled.output;
    // A URL record is the service's web forwarding, which the sandbox has no server for.
    const Answer forwarding = ask("go.vexora-demo.com A");
    EXPECT_EQ(forwarding.status, "NOERROR");
    EXPECT_TRUE(forwarding.answer.empty());
}

TEST_F(SandboxDns, NegativeAnswersCarryTheSoa) {
    for (const Tool tool : {Tool::dig, Tool::kdig}) {
        const Answer missing = ask("nothing-here.vexora-demo.com A", tool);
        EXPECT_EQ(missing.status, "NXDOMAIN") << missing.output;
        ASSERT_EQ(missing.authority.size(), 1u) << missing.output;
        EXPECT_TRUE(missing.authority[0].starts_with(
            "vexora-demo.com. 600 IN SOA ns1.vexora.example. hostmaster.vexora.example. "))
            << missing.authority[0];

        const Answer no_data = ask("ipv6.vexora-demo.com MX", tool);
        EXPECT_EQ(no_data.status, "NOERROR") << no_data.output;
        EXPECT_TRUE(no_data.answer.empty());
        ASSERT_EQ(no_data.authority.size(), 1u) << no_data.output;
        EXPECT_NE(no_data.authority[0].find(" SOA "), std::string::npos);

        // A name between a record and the apex exists, empty.
        const Answer empty = ask("www.vexora-demo.com TXT", tool);
        EXPECT_EQ(empty.status, "NOERROR") << empty.output;
    }
    // _acme-challenge.www has a TXT under www's CNAME's name: www itself answers its CNAME.
    const Answer between = ask("_acme-challenge.www.vexora-demo.com TXT");
    ASSERT_EQ(between.answer.size(), 1u) << between.output;
    EXPECT_EQ(txt_of(between.answer[0]), "Ht3dQ8kP2xLmN7vR9sT1wY4zB6cE0fG5hJ");
}

// A change is served the moment the API confirms it, and gone the moment it is disabled or removed.
TEST_F(SandboxDns, ChangesServedAtOnce) {
    const std::string domain = domain_id("vexora-demo.com");
    ASSERT_FALSE(domain.empty());
    // Over 255 bytes and Chinese: strings of at most 255 bytes, cut between characters.
    std::string value = "v=DKIM1; k=rsa; p=";
    while (value.size() < 600)
        value += "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8A中文";
    ASSERT_EQ(create_record(domain, "_acme-challenge", "TXT", "默认", value, "0", "120"), texts::record_added);
    for (const Tool tool : {Tool::dig, Tool::kdig}) {
        const Answer served = ask("_acme-challenge.vexora-demo.com TXT", tool);
        ASSERT_EQ(served.answer.size(), 1u) << served.output;
        EXPECT_EQ(txt_of(served.answer[0]), value);
        EXPECT_EQ(string_count(served.answer[0]), 3u) << served.answer[0];
    }
    const std::string record = id_where(listed_records(domain), 3, value);
    ASSERT_FALSE(record.empty());

    ASSERT_EQ(set_record_status(domain, record, "disable"), texts::status_set);
    EXPECT_EQ(ask("_acme-challenge.vexora-demo.com TXT").status, "NXDOMAIN");
    ASSERT_EQ(set_record_status(domain, record, "enable"), texts::status_set);
    EXPECT_EQ(ask("_acme-challenge.vexora-demo.com TXT").answer.size(), 1u);
    ASSERT_EQ(remove_record(domain, record), texts::record_removed);
    const Answer removed = ask("_acme-challenge.vexora-demo.com TXT", Tool::kdig);
    EXPECT_EQ(removed.status, "NXDOMAIN") << removed.output;

    // A new domain is served with its SOA and NS, a record of the Chinese domain in A-label form.
    ASSERT_EQ(create_domain("新域名.example"), texts::domain_added);
    const Answer fresh = ask("xn--eqrt2gf7p.example NS");
    EXPECT_EQ(fresh.answer.size(), 2u) << fresh.output;
    ASSERT_EQ(remove_domain(domain_id("新域名.example")), texts::domain_removed);
    EXPECT_EQ(ask("xn--eqrt2gf7p.example NS").status, "REFUSED") << "a removed domain is no zone";
    const std::string chinese = domain_id("示例商店.中国");
    ASSERT_EQ(create_record(chinese, "mail", "MX", "默认", "邮件.示例商店.中国", "5", "600"), texts::record_added);
    const Answer mail = ask("mail.xn--fsqp3lp2iix1a.xn--fiqs8s MX");
    EXPECT_EQ(mail.answer, std::vector<std::string>{"mail.xn--fsqp3lp2iix1a.xn--fiqs8s. 600 IN MX 5 "
                                                    "xn--5nq051n.xn--fsqp3lp2iix1a.xn--fiqs8s."})
        << mail.output;
}

// Wildcards and delegations below the apex answer as a name server's do.
TEST_F(SandboxDns, WildcardsAndDelegations) {
    const std::string domain = domain_id("vexora-demo.com");
    ASSERT_EQ(create_record(domain, "*.shop", "A", "默认", "192.0.2.50", "0", "600"), texts::record_added);
    ASSERT_EQ(create_record(domain, "real.shop", "TXT", "默认", "kept", "0", "600"), texts::record_added);
    ASSERT_EQ(create_record(domain, "lab", "NS", "默认", "ns.lab.vexora-demo.com.", "0", "3600"), texts::record_added);
    ASSERT_EQ(create_record(domain, "ns.lab", "A", "默认", "192.0.2.53", "0", "3600"), texts::record_added);

    const Answer synthesised = ask("any.deep.shop.vexora-demo.com A");
    EXPECT_EQ(synthesised.answer, std::vector<std::string>{"any.deep.shop.vexora-demo.com. 600 IN A 192.0.2.50"})
        << synthesised.output;
    // A name that exists is not covered by the wildcard.
    const Answer existing = ask("real.shop.vexora-demo.com A");
    EXPECT_EQ(existing.status, "NOERROR");
    EXPECT_TRUE(existing.answer.empty()) << existing.output;

    for (const Tool tool : {Tool::dig, Tool::kdig}) {
        const Answer referral = ask("www.lab.vexora-demo.com A", tool);
        EXPECT_EQ(referral.status, "NOERROR") << referral.output;
        EXPECT_EQ(referral.flags.find("aa"), std::string::npos) << referral.output;
        EXPECT_TRUE(referral.answer.empty());
        EXPECT_EQ(referral.authority,
                  std::vector<std::string>{"lab.vexora-demo.com. 3600 IN NS ns.lab.vexora-demo.com."})
            << referral.output;
        EXPECT_NE(referral.output.find("ns.lab.vexora-demo.com."), std::string::npos);
        EXPECT_NE(referral.output.find("192.0.2.53"), std::string::npos) << "glue";
    }
}

// Over UDP a reply larger than the asker takes is truncated; dig then asks again over TCP.
TEST_F(SandboxDns, LargeRepliesTruncatedOverUdp) {
    const std::string domain = domain_id("vexora-demo.com");
    const std::string value(4096, 'k');
    ASSERT_EQ(create_record(domain, "dkim", "TXT", "默认", value, "0", "600"), texts::record_added);
    const Answer truncated = ask("+ignore dkim.vexora-demo.com TXT");
    EXPECT_NE(truncated.flags.find("tc"), std::string::npos) << truncated.output;
    EXPECT_TRUE(truncated.answer.empty());
    const Answer retried = ask("dkim.vexora-demo.com TXT");
    ASSERT_EQ(retried.answer.size(), 1u) << retried.output;
    EXPECT_EQ(txt_of(retried.answer[0]), value);
    EXPECT_EQ(string_count(retried.answer[0]), 17u);
}

// What the sandbox does not answer is refused, each the way the protocol says.
TEST_F(SandboxDns, RefusedProperly) {
    struct Case {
        std::string query, status;
    };
    const std::vector<Case> cases = {
        {"example.org A", "REFUSED"},                 // outside every zone
        {"vexora-lab.cn SOA", "REFUSED"},             // a paused domain is not served
        {"other-owner.example A", "NOERROR"},         // every account's zones are
        {"-c CH version.bind TXT", "REFUSED"},        // another class
        {"+opcode=notify vexora-demo.com", "NOTIMP"}, // another opcode
        {"+edns=1 +noednsneg vexora-demo.com", "BADVERS"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ask(c.query).status, c.status) << c.query;
    EXPECT_NE(run(command(Tool::dig, Over::tcp, "vexora-demo.com AXFR")).find("Transfer failed"), std::string::npos);
    EXPECT_NE(run(command(Tool::kdig, Over::tcp, "vexora-demo.com AXFR")).find("REFUSED"), std::string::npos);
    EXPECT_NE(run(command(Tool::kdig, Over::tcp, "vexora-demo.com IXFR=1")).find("REFUSED"), std::string::npos);
    EXPECT_EQ(ask("-c CH version.bind TXT", Tool::kdig).status, "REFUSED");
}

TEST_F(SandboxDns, UpdatesRefused) {
    if (std::string(NSUPDATE_PROGRAM).empty())
        GTEST_SKIP() << "nsupdate (Debian's bind9-dnsutils) is needed";
    const std::string script = "server 127.0.0.1 " + std::to_string(sandbox->dns_port()) +
                               "\nzone vexora-demo.com\nupdate add x.vexora-demo.com 60 A 192.0.2.9\nsend\n";
    const std::string output = run("printf '" + script + "' | " + NSUPDATE_PROGRAM + " -t 3");
    EXPECT_NE(output.find("REFUSED"), std::string::npos) << output;
    EXPECT_EQ(ask("x.vexora-demo.com A").status, "NXDOMAIN");
}

// The TCP side is bounded: connections beyond the bound wait, an idle one is closed, and UDP is
// answered all the while.
TEST_F(SandboxDns, TcpConnectionsBoundedAndClosedWhenIdle) {
    const auto connect_tcp = [] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(sandbox->dns_port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        return fd;
    };
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i)
        idle.push_back(connect_tcp());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("vexora-demo.com A").status, "NOERROR");
    // The 101st is answered once the idle ones are closed, 5 s after they were accepted.
    const Answer waited = ask("+tcp +time=10 vexora-demo.com A");
    EXPECT_EQ(waited.status, "NOERROR") << waited.output;
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    for (const int fd : idle) {
        char byte;
        pollfd ready{fd, POLLIN, 0};
        EXPECT_EQ(poll(&ready, 1, 2000), 1);
        EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "closed by the sandbox";
        close(fd);
    }
}

// Bytes as they are sent over UDP, and the reply; "" when none comes within a second.
class RawQuery {
public:
    explicit RawQuery(int port) : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    }
    ~RawQuery() { close(m_fd); }
    std::string exchange(const std::string &query) const {
        send(m_fd, query.data(), query.size(), 0);
        pollfd ready{m_fd, POLLIN, 0};
        std::string reply(512, '\0');
        if (poll(&ready, 1, 1000) != 1)
            return std::string();
        const ssize_t got = recv(m_fd, reply.data(), reply.size(), 0);
        reply.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return reply;
    }

private:
    int m_fd;
};

// A query for vexora-demo.com A with the given OPT records (udp size 1232, version 0) after it.
std::string query_with_opt_records(int count) {
    std::string query("\xab\xcd\x01\x00\x00\x01\x00\x00\x00\x00\x00", 11);
    query += static_cast<char>(count);
    query += std::string("\x0bvexora-demo\x03"
                         "com\x00\x00\x01\x00\x01",
                         21);
    for (int i = 0; i < count; ++i)
        query += std::string("\x00\x00\x29\x04\xd0\x00\x00\x00\x00\x00\x00", 11);
    return query;
}

// One OPT record is EDNS; more than one is a malformed query.
TEST_F(SandboxDns, MoreThanOneOptRecordGetsFormatError) {
    const RawQuery dns(sandbox->dns_port());
    for (const auto &[count, rcode] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 1}}) {
        const std::string reply = dns.exchange(query_with_opt_records(count));
        ASSERT_GE(reply.size(), 12u) << count;
        EXPECT_EQ(reply.substr(0, 2), "\xab\xcd") << count;
        EXPECT_EQ(reply[3] & 0x0F, rcode) << count << " OPT records";
        EXPECT_EQ(reply[7] != 0, rcode == 0) << "an answer only to a well-formed query, " << count;
    }
}

// Bytes no tool sends: what is not a DNS message gets FORMERR with its id, a reply gets nothing.
TEST_F(SandboxDns, GarbageGetsFormatError) {
    const RawQuery dns(sandbox->dns_port());
    const auto exchange = [&dns](const std::string &query) { return dns.exchange(query); };
    // A header announcing a question that is not there.
    const std::string garbage("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x07garbage", 20);
    const std::string reply = exchange(garbage);
    ASSERT_EQ(reply.size(), 12u);
    EXPECT_EQ(reply.substr(0, 2), "\x12\x34");
    EXPECT_EQ(static_cast<unsigned char>(reply[2]) & 0x80, 0x80);
    EXPECT_EQ(reply[3] & 0x0F, 1); // FORMERR
    std::string response = garbage;
    response[2] = static_cast<char>(0x81);
    EXPECT_EQ(exchange(response), "");
}

} // namespace
} // namespace vexora::test
