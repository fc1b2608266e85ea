// vexora-ddns against the sandbox, driven by the clients users have: nsupdate, knsupdate and dig.
// Each test skips, saying so, when its tool is absent.

#include "ddns/ddns_message.h"
#include "ddns_process.h"
#include "sandbox_fixture.h"

#include <fstream>
#include <map>
#include <set>

namespace vexora::test {
namespace {

constexpr const char *zone = "vexora-demo.com";
constexpr const char *secret = "c2VjcmV0LWZvci10aGUtdGVzdHMtb2YtdGhlLWtleXM=";

std::string key_lines() {
    std::string lines;
    for (const char *algorithm : {"hmac-sha256", "hmac-sha512", "hmac-sha1", "hmac-md5"})
        lines += std::string(algorithm) + ".key " + algorithm + " " + secret + " zone=* transfer\n";
    lines +=
        std::string("acme.key hmac-sha256 ") + secret + " zone=" + zone + " first-label=_acme-challenge type=TXT\n";
    return lines;
}

class DdnsToolsTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (!have_tool("nsupdate") || !have_tool("dig"))
            GTEST_SKIP() << "nsupdate or dig is absent (Debian's bind9-dnsutils)";
        ddns = std::make_unique<DdnsProcess>(key_lines(), sandbox->base_url(), sandbox->account(), sandbox->password());
        folder_for_scripts = std::make_unique<ScratchFolder>();
    }
    void TearDown() override {
        ddns.reset();
        SandboxTest::TearDown();
    }

    // nsupdate with these lines after its server and zone lines, signed by the key (none: unsigned);
    // its exit status and what it said.
    ToolRun nsupdate(const std::string &lines, const std::string &key = "hmac-sha256", const std::string &flags = "") {
        const std::string script = (folder_for_scripts->path() / "script").string();
        std::ofstream(script) << "server 127.0.0.1 " << ddns->port() << "\nzone " << zone << "\n"
                              << lines << "\nsend\n";
        const std::string signing = key.empty() ? "" : " -y " + key + ":" + key + ".key:" + secret;
        return run_tool("nsupdate -t 10 " + flags + signing + " " + script);
    }

    std::string dig(const std::string &question) {
        return run_tool("dig +norec +tries=1 +time=5 -p " + std::to_string(ddns->port()) + " @127.0.0.1 " + question)
            .output;
    }

    // The served records of a host, "TYPE VALUE TTL" each, sorted; and their ids by value.
    std::multiset<std::string> served(const std::string &host, std::map<std::string, std::string> *ids = nullptr) {
        const RowTable rows = listed_records(domain_id());
        std::multiset<std::string> out;
        for (int r = 0; r < rows.row_count(); ++r)
            if (rows.cell(r, record_host) == host && rows.cell(r, record_status) == "正常") {
                out.insert(rows.cell(r, record_type) + " " + rows.cell(r, record_value) + " " +
                           rows.cell(r, record_ttl));
                if (ids)
                    (*ids)[rows.cell(r, record_value)] = rows.cell(r, record_id);
            }
        return out;
    }

    std::string domain_id() { return id_where(listed_domains(), 1, zone); }

    // Requests that change records, in the sandbox's log so far.
    static int writes() {
        const std::string log = sandbox->log();
        int count = 0;
        for (const char *method : {"/Record.Create ", "/Record.Modify ", "/Record.Remove ", "/Record.Status "})
            for (size_t at = log.find(method); at != std::string::npos; at = log.find(method, at + 1))
                ++count;
        return count;
    }

    std::unique_ptr<DdnsProcess> ddns;
    std::unique_ptr<ScratchFolder> folder_for_scripts;
};

TEST_F(DdnsToolsTest, EveryUpdateFormAndPrerequisiteAsNsupdateSendsThem) {
    const std::string h = "t1.vexora-demo.com";
    ASSERT_EQ(nsupdate("update add " + h + " 300 A 192.0.2.1\nupdate add " + h + " 300 A 192.0.2.2").status, 0);
    std::map<std::string, std::string> ids_before, ids_after;
    EXPECT_EQ(served("t1", &ids_before), (std::multiset<std::string>{"A 192.0.2.1 300", "A 192.0.2.2 300"}));

    // Delete the RRset, add .1 and .3: .1 stays with its id, .2 goes, .3 comes, all at the new TTL.
    ASSERT_EQ(nsupdate("prereq yxrrset " + h + " A\nupdate delete " + h + " A\nupdate add " + h +
                       " 600 A 192.0.2.1\nupdate add " + h + " 600 A 192.0.2.3")
                  .status,
              0);
    EXPECT_EQ(served("t1", &ids_after), (std::multiset<std::string>{"A 192.0.2.1 600", "A 192.0.2.3 600"}));
    EXPECT_EQ(ids_after["192.0.2.1"], ids_before["192.0.2.1"]);

    struct Case {
        std::string lines;
        std::string answer; // nsupdate's word for the rcode; empty: NOERROR
        std::multiset<std::string> after;
    };
    const std::multiset<std::string> both = {"A 192.0.2.1 600", "A 192.0.2.3 600"};
    const std::vector<Case> cases = {
        {"prereq nxdomain " + h + "\nupdate add " + h + " 600 A 192.0.2.9", "YXDOMAIN", both},
        {"prereq yxdomain absent." + std::string(zone) + "\nupdate add " + h + " 600 A 192.0.2.9", "NXDOMAIN", both},
        {"prereq nxrrset " + h + " A\nupdate add " + h + " 600 A 192.0.2.9", "YXRRSET", both},
        {"prereq yxrrset " + h + " TXT\nupdate add " + h + " 600 A 192.0.2.9", "NXRRSET", both},
        // Value-dependent: the whole RRset as given, not a part of it.
        {"prereq yxrrset " + h + " A 192.0.2.1\nupdate add " + h + " 600 A 192.0.2.9", "NXRRSET", both},
        {"update add " + h + " 600 DHCID AAIBY2/AuCccgoJbsaxcQc9TUapptP69lOjxfNuVAA2kjEA=", "REFUSED", both},
        {"update add " + h + " 600 CNAME elsewhere.example.", "REFUSED", both},
        {"update add " + h + " 1 A 192.0.2.9", "REFUSED", both},
        {"update add t1.example.org 600 A 192.0.2.9", "NOTZONE", both},
        {"prereq yxrrset " + h + " A 192.0.2.1\nprereq yxrrset " + h + " A 192.0.2.3\nupdate delete " + h +
             " A 192.0.2.3",
         "",
         {"A 192.0.2.1 600"}},
        {"prereq nxrrset " + h + " TXT\nupdate add " + h + " 600 TXT \"a b\"\nupdate add " + h + " 600 MX 10 mail." +
             zone + ".",
         "",
         {"A 192.0.2.1 600", "TXT a b 600", "MX mail.vexora-demo.com. 600"}},
        {"update delete " + h + " MX 10 mail." + std::string(zone) + ".", "", {"A 192.0.2.1 600", "TXT a b 600"}},
        {"prereq yxdomain " + h + "\nupdate delete " + h, "", {}},
    };
    for (const Case &c : cases) {
        const int writes_before = writes();
        const ToolRun run = nsupdate(c.lines);
        if (c.answer.empty()) {
            EXPECT_EQ(run.status, 0) << c.lines << "\n" << run.output << ddns->log();
        } else {
            EXPECT_NE(run.status, 0) << c.lines;
            EXPECT_NE(run.output.find(c.answer), std::string::npos) << c.lines << "\n" << run.output;
            EXPECT_EQ(writes(), writes_before) << c.lines;
        }
        EXPECT_EQ(served("t1"), c.after) << c.lines;
    }
}

TEST_F(DdnsToolsTest, TheSoaAndApexNsAreTheServicesOwn) {
    const std::multiset<std::string> ns = served("@");
    ASSERT_FALSE(ns.empty());
    const int before = writes();
    EXPECT_EQ(nsupdate("update delete vexora-demo.com SOA\nupdate delete vexora-demo.com NS").status, 0);
    EXPECT_EQ(served("@"), ns);
    EXPECT_EQ(writes(), before);
    const ToolRun added = nsupdate("update add vexora-demo.com 600 NS ns9.example.");
    EXPECT_NE(added.output.find("REFUSED"), std::string::npos) << added.output;
}

TEST_F(DdnsToolsTest, EachAlgorithmSignsAndOnlyTheRightKeyIsTaken) {
    for (const char *algorithm : {"hmac-sha256", "hmac-sha512", "hmac-sha1", "hmac-md5"}) {
        const ToolRun run = nsupdate(std::string("update add alg.vexora-demo.com 600 TXT ") + algorithm, algorithm);
        EXPECT_EQ(run.status, 0) << algorithm << ": " << run.output << ddns->log();
    }
    EXPECT_EQ(served("alg").size(), 4u);

    const int before = writes();
    const std::string script = (folder_for_scripts->path() / "wrong").string();
    std::ofstream(script) << "server 127.0.0.1 " << ddns->port() << "\nzone " << zone
                          << "\nupdate add wrong.vexora-demo.com 600 A 192.0.2.1\nsend\n";
    // A wrong secret, an unknown key, a key under another algorithm, no signature at all.
    for (const std::string &signing : {std::string("-y hmac-sha256:hmac-sha256.key:d3Jvbmctc2VjcmV0"),
                                       "-y hmac-sha256:nobody.key:" + std::string(secret),
                                       "-y hmac-md5:hmac-sha256.key:" + std::string(secret), std::string()}) {
        const ToolRun run = run_tool("nsupdate -t 10 " + signing + " " + script);
        EXPECT_TRUE(run.status != 0 || run.output.find("REFUSED") != std::string::npos)
            << signing << ": " << run.output;
    }
    EXPECT_EQ(writes(), before);
    EXPECT_TRUE(served("wrong").empty());
    EXPECT_NE(ddns->log().find("unsigned"), std::string::npos);

    // The ACME key changes TXT records of _acme-challenge names, nothing else.
    const std::string acme_script = (folder_for_scripts->path() / "acme").string();
    const auto acme = [&](const std::string &line) {
        std::ofstream(acme_script) << "server 127.0.0.1 " << ddns->port() << "\nzone " << zone << "\n"
                                   << line << "\nsend\n";
        return run_tool("nsupdate -t 10 -y hmac-sha256:acme.key:" + std::string(secret) + " " + acme_script);
    };
    EXPECT_EQ(acme("update add _acme-challenge.vexora-demo.com 120 TXT token").status, 0);
    EXPECT_EQ(acme("update add _acme-challenge.www.vexora-demo.com 120 TXT token").status, 0);
    const ToolRun a_record = acme("update add _acme-challenge.vexora-demo.com 120 CNAME elsewhere.example.");
    EXPECT_NE(a_record.output.find("REFUSED"), std::string::npos) << a_record.output << ddns->log();
    EXPECT_NE(acme("update add www2.vexora-demo.com 120 TXT token").output.find("REFUSED"), std::string::npos);
    EXPECT_NE(acme("update delete _acme-challenge.vexora-demo.com").output.find("REFUSED"), std::string::npos);
}

TEST_F(DdnsToolsTest, AResentUdpUpdateIsCarriedOutOnceAndAnsweredAlike) {
    // Signed once, sent twice, as nsupdate resends after 3 s without an answer.
    const std::vector<uint8_t> wire =
        signed_update(zone, {"resent.vexora-demo.com. 600 IN A 192.0.2.7"}, "hmac-sha256.key", secret, 777);
    const int before = writes();
    const std::vector<std::vector<uint8_t>> answers = udp_answers(ddns->port(), wire, 2, 0);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(answers[0][3] & 0x0F, LDNS_RCODE_NOERROR);
    EXPECT_EQ(writes(), before + 1);
    EXPECT_EQ(served("resent"), (std::multiset<std::string>{"A 192.0.2.7 600"}));
    EXPECT_NE(ddns->log().find("its first answer again"), std::string::npos);
}

TEST_F(DdnsToolsTest, KnsupdateAddsAndDeletesOverTheZonesItScripts) {
    if (!have_tool("knsupdate"))
        GTEST_SKIP() << "knsupdate is absent (Debian's knot-dnsutils)";
    const std::string script = (folder_for_scripts->path() / "knot").string();
    const auto knsupdate = [&](const std::string &line) {
        std::ofstream(script) << "server 127.0.0.1 " << ddns->port() << "\nzone " << zone << ".\n"
                              << line << "\nsend\nanswer\n";
        return run_tool("knsupdate -y hmac-sha256:hmac-sha256.key:" + std::string(secret) + " " + script);
    };
    const ToolRun added = knsupdate("add knot.vexora-demo.com. 600 AAAA 2001:db8::1");
    EXPECT_EQ(added.status, 0) << added.output;
    EXPECT_NE(added.output.find("NOERROR"), std::string::npos) << added.output;
    EXPECT_EQ(served("knot"), (std::multiset<std::string>{"AAAA 2001:db8::1 600"}));
    EXPECT_EQ(knsupdate("del knot.vexora-demo.com. AAAA").status, 0);
    EXPECT_TRUE(served("knot").empty());
}

TEST_F(DdnsToolsTest, QueriesAndTransfersServeTheListAndASerialThatFollowsIt) {
    const std::string soa = dig(std::string(zone) + " SOA");
    EXPECT_NE(soa.find("flags: qr aa"), std::string::npos) << soa;
    EXPECT_NE(soa.find("status: NOERROR"), std::string::npos) << soa;
    EXPECT_NE(dig(std::string(zone) + " NS +short").find("ns1."), std::string::npos);
    EXPECT_NE(dig(std::string("absent.") + zone + " A").find("status: NXDOMAIN"), std::string::npos);
    EXPECT_NE(dig("example.org SOA").find("status: REFUSED"), std::string::npos);

    const auto serial = [&] {
        const std::string text = dig(std::string(zone) + " SOA +short");
        std::istringstream words(text);
        std::string word;
        for (int i = 0; i < 3 && words >> word;)
            ++i;
        return std::stoul(word);
    };
    const unsigned long first = serial();
    EXPECT_EQ(serial(), first);
    ASSERT_EQ(nsupdate("update add serial.vexora-demo.com 600 A 192.0.2.8").status, 0);
    const unsigned long second = serial();
    EXPECT_GT(second, first);

    const std::string unsigned_transfer = dig(std::string(zone) + " AXFR");
    EXPECT_EQ(unsigned_transfer.find("192.0.2.8"), std::string::npos);
    const std::string transfer = dig(std::string(zone) + " AXFR -y hmac-sha256:hmac-sha256.key:" + secret);
    EXPECT_NE(transfer.find("192.0.2.8"), std::string::npos) << transfer;
    EXPECT_EQ(transfer.find("WARNING"), std::string::npos) << transfer;
    const std::string ixfr = dig(std::string(zone) + " IXFR=1 +tcp -y hmac-sha256:hmac-sha256.key:" + secret);
    EXPECT_NE(ixfr.find("192.0.2.8"), std::string::npos) << ixfr;
}

} // namespace
} // namespace vexora::test
