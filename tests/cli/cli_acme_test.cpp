// The certbot hooks and the zone export against the scripted service.

#include "cli_fixture.h"
#include "socket_compat.h"

namespace vexora::test {
namespace {

// Runs the command-line tool for certbot's acme-auth and acme-cleanup hooks and for export, while
// a scripted service answers by method path. Each test scripts the replies, starts the command
// with its settings in the environment, then compares exit status, output streams and the requests
// sent. In these checks status 0 is success, also when nothing is left to remove, 1 is an
// operation that failed and 2 is a usage or settings error. The validation text holds only
// characters that form encoding leaves alone, so it appears unchanged in request bodies.
const std::string validation = "gfj9Xq-Rl_3uXk5fNq1c2Y7Ht0a8ZbD4eW6sP2kM9vQ";

// Supplies the domains most hook tests choose from: example.com, a subdomain of it in mixed case,
// and le.com, whose text ends example.com without being a parent of it. A test that needs other
// domains calls answer again, which replaces the list.
class AcmeHooks : public ScriptedCli {
protected:
    AcmeHooks() {
        answer("Domain.List",
               {domain_list_reply({{"12", "example.com"}, {"13", "Sub.Example.com"}, {"14", "le.com"}})});
    }
    CliRun hook(const std::string &command, const std::string &domain, const Environment &extra = {}) {
        // The scripted service has no name server: only the listing is waited for.
        Environment env{{"CERTBOT_DOMAIN", domain}, {"CERTBOT_VALIDATION", validation}, {"VEXORA_DNS_SERVERS", "none"}};
        // Assigns by name, so a value in extra wins over the defaults above; run then lays the
        // result over the fixture's own variables in the same way.
        for (const auto &[name, value] : extra)
            env[name] = value;
        return run({command}, env);
    }
};

TEST_F(AcmeHooks, AuthAddsTheChallengeToTheLongestMatchingDomainAndWaitsForIt) {
    struct Case {
        std::string certbot_domain, domain_id, host;
    };
    // The longest listed domain that matches on whole labels wins, whatever the case, and the
    // labels left in front of it follow _acme-challenge. So a.b.sub.example.com. loses its final
    // dot, matches 13 rather than 12 and leaves a.b. The wildcard label is dropped, which gives
    // *.example.com the bare _acme-challenge.
    const std::vector<Case> cases = {
        {"www.sub.example.com", "13", "_acme-challenge.www"}, {"a.b.sub.example.com.", "13", "_acme-challenge.a.b"},
        {"sub.example.com", "13", "_acme-challenge"},         {"*.example.com", "12", "_acme-challenge"},
        {"WWW.Example.COM", "12", "_acme-challenge.www"},     {"www.le.com", "14", "_acme-challenge.www"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.certbot_domain);
        server.clear_requests();
        answer("Record.Create", {code_reply("1")});
        const std::string without = record_list_reply({{"1", "@", "默认", "A", "600", "192.0.2.1", "0", "1"}});
        const std::string with = record_list_reply({{"1", "@", "默认", "A", "600", "192.0.2.1", "0", "1"},
                                                    {"9", c.host, "默认", "TXT", "600", validation, "0", "1"}});
        // The first case is listed on the second poll only; one wait is enough to show it.
        const bool late = &c == &cases.front();
        // With two bodies the first poll finds no challenge and the second does; the last body
        // would repeat for further polls. Scripting a method again also resets its turn, so each
        // case starts from its first body.
        answer("Record.List", late ? std::vector<std::string>{without, with} : std::vector<std::string>{with});
        const CliRun result = hook("acme-auth", c.certbot_domain);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "添加记录成功\n");
        const std::vector<RawRequest> requests = server.requests();
        std::vector<std::string> expected{"/Domain.List", "/Record.Create", "/Record.List"};
        if (late)
            expected.push_back("/Record.List");
        // Compared before the bodies are indexed, so a missing request ends the test instead of
        // reading past the vector's end.
        ASSERT_EQ(paths(), expected);
        EXPECT_EQ(requests[1].body, common_body + "&domain_id=" + c.domain_id + "&sub_domain=" + c.host +
                                        "&record_type=TXT&record_line=%E9%BB%98%E8%AE%A4&value=" + validation +
                                        "&mx=0&ttl=600");
        EXPECT_EQ(requests[2].body, common_body + "&domain_id=" + c.domain_id);
    }
}

TEST_F(AcmeHooks, NoMatchingDomainIsAnErrorThatSaysSo) {
    // A create would succeed if it were tried; the path check below shows that neither hook gets
    // beyond listing the domains.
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
        EXPECT_EQ(paths(), (std::vector<std::string>{"/Domain.List", "/Domain.List"}));
    }
    // Started through run, not hook, so CERTBOT_DOMAIN is not set: a usage error that names the
    // variable.
    const CliRun result = run({"acme-auth"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("CERTBOT_DOMAIN"), std::string::npos);
}

TEST_F(AcmeHooks, AuthGivesUpWhenTheRecordIsNeverListed) {
    answer("Record.Create", {code_reply("1")});
    // Host and type fit but the value is another one, so this record does not count as the
    // challenge.
    answer("Record.List", {record_list_reply({{"9", "_acme-challenge.www", "默认", "TXT", "600", "other", "0", "1"}})});
    // A wait of 0 seconds lets the command give up without slowing the test.
    CliRun result = hook("acme-auth", "www.example.com", {{"VEXORA_ACME_WAIT_SECONDS", "0"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("did not list"), std::string::npos) << result.err;

    // The service refusing the record: its message, and no waiting.
    server.clear_requests();
    answer("Record.Create", {code_reply("8")});
    result = hook("acme-auth", "www.example.com");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "主机记录错误\n");
    EXPECT_EQ(paths(), (std::vector<std::string>{"/Domain.List", "/Record.Create"}));

    // Record.Create still answers 8, which would end in status 1, so status 2 shows that the
    // unreadable wait stopped the command.
    result = hook("acme-auth", "www.example.com", {{"VEXORA_ACME_WAIT_SECONDS", "soon"}});
    EXPECT_EQ(result.status, 2);
}

TEST_F(AcmeHooks, AuthOfAChallengeListedAlreadyIsSuccessAndCleanupRemovesItOnce) {
    // certbot asks again for a pending challenge: the service refuses the same record twice.
    answer("Record.Create", {code_reply("13")});
    // Only line and enabled vary, since they decide whether a copy that is already there counts as
    // served.
    const auto listed = [](const std::string &line, const std::string &enabled) {
        return record_list_reply({{"5", "_acme-challenge.www", line, "TXT", "600", validation, "0", enabled}});
    };
    answer("Record.List", {listed("默认", "1")});
    CliRun result = hook("acme-auth", "www.example.com");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vexora-cli: the TXT record _acme-challenge.www of example.com holds that value already\n");

    // A copy no name server answers (disabled, or on another line) is the refusal it was.
    for (const auto &[line, enabled] : std::vector<std::pair<std::string, std::string>>{{"默认", "0"}, {"电信", "1"}}) {
        // Code 13 covers both a repeated record and a CNAME conflict, so the listing decides
        // between them. Here it does not excuse the refusal, and the service's own message comes
        // through.
        answer("Record.List", {listed(line, enabled)});
        result = hook("acme-auth", "www.example.com");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "记录重复或者和 CNAME 记录冲突\n");
    }

    server.clear_requests();
    // One body for each cleanup: the first finds the record and removes it, the second finds none
    // and sends no Record.Remove.
    answer("Record.List", {listed("默认", "1"), record_list_reply({})});
    answer("Record.Remove", {code_reply("1")});
    EXPECT_EQ(hook("acme-cleanup", "www.example.com").out, "删除记录成功\n");
    result = hook("acme-cleanup", "www.example.com");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/Domain.List", "/Record.List", "/Record.Remove", "/Domain.List",
                                                 "/Record.List"}));
}

TEST_F(AcmeHooks, TextFromTheCallerOrTheServiceCannotDriveTheTerminal) {
    // The first name ends in the same escape sequence that the cleanup call below passes, so the
    // two match and the name reaches the message. The second domain serves the paused case at the
    // end.
    answer("Domain.List", {domain_list_reply({{"12", "example.com\x1b[2J"}, {"13", "paused.example", "disable"}})});
    // The literal is split after \x07 because a hex escape takes in every hex digit that follows,
    // and the e of example is one.
    const CliRun unknown = hook("acme-auth", "www.\x1b]0;owned\x07"
                                             "example.net");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "vexora-cli: no domain of the account matches www.\\x1b]0;owned\\x07example.net\n");

    answer("Record.List", {record_list_reply({})});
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
        EXPECT_EQ(usage.status, 2);
        EXPECT_EQ(usage.err, "vexora-cli: " + quoted + "\nsee vexora-cli --help\n");
    }

    // A paused domain takes the record, but its name servers may not answer it.
    answer("Record.Create", {code_reply("1")});
    answer("Record.List", {record_list_reply({{"9", "_acme-challenge", "默认", "TXT", "600", validation, "0", "1"}})});
    // The certbot domain equals the listed one, so the host is the bare _acme-challenge. The pause
    // adds a warning on standard error and leaves the status at 0.
    const CliRun paused = hook("acme-auth", "paused.example");
    EXPECT_EQ(paused.status, 0) << paused.err;
    EXPECT_EQ(paused.err, "vexora-cli: warning: paused.example is paused (暂停): its records may not be served\n");
}

TEST_F(AcmeHooks, AuthWaitsForTheNameServersAndSaysWhichNeverAnswered) {
    // A setting it cannot read stops it before anything is sent.
    for (const std::string setting : {"127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "::1:53", "[::1]53",
                                      "ns1.example.net:53", "127.0.0.1:53,,127.0.0.2", "127.0.0.1 :53"}) {
        // What is wrong, in order: an empty port, port 0, a port above 65535, an IPv6 address
        // without brackets, no colon after the bracket, a host name in place of an address, an
        // empty entry between commas, and a blank before the colon.
        SCOPED_TRACE(setting);
        server.clear_requests();
        const CliRun result = hook("acme-auth", "www.example.com", {{"VEXORA_DNS_SERVERS", setting}});
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("VEXORA_DNS_SERVERS takes HOST:PORT"), std::string::npos) << result.err;
        EXPECT_TRUE(server.requests().empty());
    }
    // A name server that never answers: the record is listed, but not live.
    const int silent = open_socket(SOCK_DGRAM);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed address asks for port 0, so the system picks a free one; getsockname then reports
    // it in network byte order, hence ntohs.
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr *>(&address), size), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr *>(&address), &size), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    answer("Record.Create", {code_reply("1")});
    answer("Record.List",
           {record_list_reply({{"9", "_acme-challenge.www", "默认", "TXT", "600", validation, "0", "1"}})});
    // The socket is bound on IPv4 only, yet the [::1] entry must be named in the message as well,
    // in the order of the setting.
    const CliRun result =
        hook("acme-auth", "www.example.com",
             {{"VEXORA_DNS_SERVERS", "[::1]:" + port + ",127.0.0.1:" + port}, {"VEXORA_ACME_WAIT_SECONDS", "0"}});
    // Closed only after hook has returned, because the port must stay bound for the whole run.
    close_socket(silent);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "vexora-cli: the name server(s) [::1]:" + port + ", 127.0.0.1:" + port +
                              " did not answer the TXT record _acme-challenge.www of example.com within 0 s\n");
}

TEST_F(AcmeHooks, CleanupRemovesEveryMatchingChallengeRecordAndNothingElse) {
    // Ids 5 and 9 fit in host, type and value. Each of the others differs in one of them: 6 in the
    // value, 7 in the type, 8 in the host. That 9 is disabled does not spare it.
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
    // Two listings, then one Record.Remove for each matching record.
    ASSERT_EQ(requests.size(), 4u);
    // In the list's row order: R1, R5, ... puts id 9 second.
    EXPECT_EQ(requests[2].body, common_body + "&domain_id=12&record_id=5");
    EXPECT_EQ(requests[3].body, common_body + "&domain_id=12&record_id=9");

    // Nothing left to remove is not an error: certbot runs the cleanup whatever happened.
    server.clear_requests();
    answer("Record.List", {record_list_reply({})});
    result = hook("acme-cleanup", "www.example.com");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/Domain.List", "/Record.List"}));
}

// The only NS record is disabled, so export must succeed and still warn, with the warning kept on
// standard error and out of the zone text. Domain.List supplies the name for id 12 before the
// records are read.
TEST_F(ScriptedCli, ExportWarnsWhenNoNameServerWouldLoadTheZone) {
    answer("Domain.List", {domain_list_reply({{"12", "example.com"}})});
    answer("Record.List", {record_list_reply({
                              {"1", "@", "默认", "A", "600", "192.0.2.1", "0", "1"},
                              {"2", "@", "默认", "NS", "600", "ns1.example.net.", "0", "0"},
                          })});
    CliRun result = run({"export", "12"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("$ORIGIN example.com.\n")) << result.out;
    // A disabled record stays in the zone as a comment line instead of being dropped; the line
    // break in front of the searched text makes sure that it starts a line.
    EXPECT_NE(result.out.find("\n;vexora disabled : @ 600 IN NS ns1.example.net.\n"), std::string::npos) << result.out;
    // A disabled NS record serves nobody.
    EXPECT_EQ(result.err, "vexora-cli: warning: example.com lists no NS record for @ (line 默认, enabled): no name "
                          "server will load this zone\n");
    EXPECT_EQ(paths(), (std::vector<std::string>{"/Domain.List", "/Record.List"}));

    // An id the account does not hold.
    const CliRun missing = run({"export", "99"});
    // Status 1 rather than 2: the command line is well formed and it is the lookup of the id that
    // fails.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("99"), std::string::npos);
}

} // namespace
} // namespace vexora::test
