// vexora-ddns against the sandbox, driven by the clients users have: nsupdate, knsupdate and dig.
// Each test skips, saying so, when its tool is absent.

#include "ddns/ddns_message.h"
#include "ddns_tools_fixture.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace vexora::test {
namespace {

// Builds up one host, then runs a table of updates against it in order. Each case starts from the
// records the one before it left, so moving or removing a case changes what the later ones must
// expect.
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
    // The same id shows that the record was modified in place; a removal and a new creation would
    // have given it another.
    EXPECT_EQ(ids_after["192.0.2.1"], ids_before["192.0.2.1"]);

    struct Case {
        std::string lines;
        std::string answer; // nsupdate's word for the rcode; empty: NOERROR
        std::multiset<std::string> after;
    };
    // The state before the table starts, which each refused case must leave as it is.
    const std::multiset<std::string> both = {"A 192.0.2.1 600", "A 192.0.2.3 600"};
    // A failed prerequisite is answered with what was found: nxdomain on a host that exists gives
    // YXDOMAIN, yxrrset TXT on a host with only A records gives NXRRSET. From the first accepted
    // case on the records change: .3 goes, TXT and MX come, MX goes, and the last case empties the
    // host. The lines reach nsupdate through a script file, so the quotes in the TXT case never
    // meet the shell.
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
            // Compared with the count taken before the case: a refusal must be decided before the
            // first change is sent, not carried out and undone.
            EXPECT_EQ(writes(), writes_before) << c.lines;
        }
        EXPECT_EQ(served("t1"), c.after) << c.lines;
    }
}

TEST_F(DdnsToolsTest, TheSoaAndApexNsAreTheServicesOwn) {
    const std::multiset<std::string> ns = served("@");
    // Without this, two empty lists would compare equal below and prove nothing.
    ASSERT_FALSE(ns.empty());
    const int before = writes();
    // Deleting these is answered as a success yet changes nothing, and the unchanged write count
    // shows that no request was even tried. Adding an NS record at the apex is refused instead.
    EXPECT_EQ(nsupdate("update delete vexora-demo.com SOA\nupdate delete vexora-demo.com NS").status, 0);
    EXPECT_EQ(served("@"), ns);
    EXPECT_EQ(writes(), before);
    const ToolRun added = nsupdate("update add vexora-demo.com 600 NS ns9.example.");
    EXPECT_NE(added.output.find("REFUSED"), std::string::npos) << added.output;
}

TEST_F(DdnsToolsTest, EachAlgorithmSignsAndOnlyTheRightKeyIsTaken) {
    for (const char *algorithm : {"hmac-sha256", "hmac-sha512", "hmac-sha1", "hmac-md5"}) {
        // The fixture's key lines name each key after its algorithm, and nsupdate() builds the key
        // name the same way. The text is the algorithm's name, so each run adds a record of its
        // own and the four can be counted afterwards.
        const ToolRun run = nsupdate(std::string("update add alg.vexora-demo.com 600 TXT ") + algorithm, algorithm);
        EXPECT_EQ(run.status, 0) << algorithm << ": " << run.output << ddns->log();
    }
    EXPECT_EQ(served("alg").size(), 4u);

    // Taken after the accepted updates, so that any later rise comes from a signature that should
    // have been rejected.
    const int before = writes();
    // Written here and run directly, because nsupdate() pairs a key with its own algorithm and the
    // right secret.
    const std::string script = (folder_for_scripts->path() / "wrong").string();
    std::ofstream(script) << "server 127.0.0.1 " << ddns->port() << "\nzone " << zone
                          << "\nupdate add wrong.vexora-demo.com 600 A 192.0.2.1\nsend\n";
    // A wrong secret, an unknown key, a key under another algorithm, no signature at all.
    for (const std::string &signing : {std::string("-y hmac-sha256:hmac-sha256.key:d3Jvbmctc2VjcmV0"),
                                       "-y hmac-sha256:nobody.key:" + std::string(secret),
                                       "-y hmac-md5:hmac-sha256.key:" + std::string(secret), std::string()}) {
        const ToolRun run = run_tool("nsupdate -t 10 " + signing + " " + script);
        // A failing exit or the word REFUSED counts as a rejection; the write count and the empty
        // host below check that none of the four had an effect.
        EXPECT_TRUE(run.status != 0 || run.output.find("REFUSED") != std::string::npos)
            << signing << ": " << run.output;
    }
    EXPECT_EQ(writes(), before);
    EXPECT_TRUE(served("wrong").empty());
    // Comes from the last signing in the list, the empty one, which runs nsupdate without a key.
    EXPECT_NE(ddns->log().find("unsigned"), std::string::npos);

    // The ACME key changes TXT records of _acme-challenge names, nothing else.
    const std::string acme_script = (folder_for_scripts->path() / "acme").string();
    // Rewrites the same script file at each call, so the calls must follow one another.
    const auto acme = [&](const std::string &line) {
        std::ofstream(acme_script) << "server 127.0.0.1 " << ddns->port() << "\nzone " << zone << "\n"
                                   << line << "\nsend\n";
        return run_tool("nsupdate -t 10 -y hmac-sha256:acme.key:" + std::string(secret) + " " + acme_script);
    };
    // The key's line asks for the first label _acme-challenge and the type TXT, so the name may
    // lie deeper in the zone, as under www in the next call.
    EXPECT_EQ(acme("update add _acme-challenge.vexora-demo.com 120 TXT token").status, 0);
    EXPECT_EQ(acme("update add _acme-challenge.www.vexora-demo.com 120 TXT token").status, 0);
    // The name fits but the type does not; the TXT for www2 below has the right type under a wrong
    // name.
    const ToolRun a_record = acme("update add _acme-challenge.vexora-demo.com 120 CNAME elsewhere.example.");
    EXPECT_NE(a_record.output.find("REFUSED"), std::string::npos) << a_record.output << ddns->log();
    EXPECT_NE(acme("update add www2.vexora-demo.com 120 TXT token").output.find("REFUSED"), std::string::npos);
    // A delete that names no type covers all the types at the name, which is more than a key
    // limited to TXT may do.
    EXPECT_NE(acme("update delete _acme-challenge.vexora-demo.com").output.find("REFUSED"), std::string::npos);
}

TEST_F(DdnsToolsTest, AResentUdpUpdateIsCarriedOutOnceAndAnsweredAlike) {
    // Signed once, sent twice, as nsupdate resends after 3 s without an answer.
    const std::vector<uint8_t> wire =
        signed_update(zone, {"resent.vexora-demo.com. 600 IN A 192.0.2.7"}, "hmac-sha256.key", secret, 777);
    const int before = writes();
    // With a pause of 0 the second copy goes out without waiting for the first answer, so it may
    // arrive while the first is still being carried out.
    const std::vector<std::vector<uint8_t>> answers = udp_answers(ddns->port(), wire, 2, 0);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(answers[0][3] & 0x0F, LDNS_RCODE_NOERROR);
    EXPECT_EQ(writes(), before + 1);
    EXPECT_EQ(served("resent"), (std::multiset<std::string>{"A 192.0.2.7 600"}));
    // Adding a record that is already there could also end without a second write, so the count
    // alone would not show that the copy was recognised; the log line does.
    EXPECT_NE(ddns->log().find("its first answer again"), std::string::npos);
}

TEST_F(DdnsToolsTest, KnsupdateWithEveryFormPrerequisiteAndAlgorithm) {
    // The fixture's SetUp looks only for nsupdate and dig.
    if (!have_tool("knsupdate"))
        GTEST_SKIP() << "knsupdate is absent (Debian's knot-dnsutils)";
    const std::string script = (folder_for_scripts->path() / "knot").string();
    // The origin line completes relative names, so knot stands for knot.vexora-demo.com. The
    // closing answer command prints the reply, which is where the response code is looked for.
    const auto knsupdate = [&](const std::string &lines, const std::string &signing) {
        std::ofstream(script) << "server 127.0.0.1 " << ddns->port() << "\nzone " << zone << ".\norigin " << zone
                              << ".\n"
                              << lines << "\nsend\nanswer\n";
        return run_tool("knsupdate -y " + signing + " " + script);
    };
    const std::string sha256 = "hmac-sha256:hmac-sha256.key:" + std::string(secret);
    struct Case {
        std::string lines;
        std::string answer; // the rcode knsupdate reports
        std::multiset<std::string> after;
    };
    const std::multiset<std::string> two = {"A 192.0.2.1 600", "A 192.0.2.2 600"};
    const std::multiset<std::string> three = {"A 192.0.2.3 300"};
    // Run in order on one host, each case starting from what the last one left. The prerequisite
    // with .2 alone fails because the RRset also holds .1; the case that names both passes and
    // replaces them with .3. The MX target mail is relative and is served as mail.vexora-demo.com.
    const std::vector<Case> cases = {
        {"add knot 600 A 192.0.2.1\nadd knot 600 A 192.0.2.2", "NOERROR", two},
        {"prereq nxdomain knot\nadd knot 600 A 192.0.2.9", "YXDOMAIN", two},
        {"prereq yxdomain absent\nadd knot 600 A 192.0.2.9", "NXDOMAIN", two},
        {"prereq nxrrset knot A\nadd knot 600 A 192.0.2.9", "YXRRSET", two},
        {"prereq yxrrset knot TXT\nadd knot 600 A 192.0.2.9", "NXRRSET", two},
        {"prereq yxrrset knot A 192.0.2.2\nadd knot 600 A 192.0.2.9", "NXRRSET", two},
        // Knot's way of setting an RRset: delete it, add what it is to be, under a prerequisite of
        // the whole RRset as it was.
        {"prereq yxrrset knot A 192.0.2.1\nprereq yxrrset knot A 192.0.2.2\ndel knot A\nadd knot 300 A 192.0.2.3",
         "NOERROR", three},
        {"add knot 300 TXT \"x y\"\nadd knot 300 MX 10 mail\nadd knot 300 AAAA 2001:db8::1",
         "NOERROR",
         {"A 192.0.2.3 300", "TXT x y 300", "MX mail.vexora-demo.com. 300", "AAAA 2001:db8::1 300"}},
        {"del knot MX 10 mail\ndel knot AAAA", "NOERROR", {"A 192.0.2.3 300", "TXT x y 300"}},
        {"add knot 300 CNAME elsewhere.example.", "REFUSED", {"A 192.0.2.3 300", "TXT x y 300"}},
        {"prereq yxdomain knot\ndel knot", "NOERROR", {}},
    };
    for (const Case &c : cases) {
        const int writes_before = writes();
        const ToolRun run = knsupdate(c.lines, sha256);
        // The tool's exit status is not looked at: the response code in its output decides.
        EXPECT_NE(run.output.find(c.answer), std::string::npos) << c.lines << "\n" << run.output << ddns->log();
        if (c.answer != "NOERROR") {
            EXPECT_EQ(writes(), writes_before) << c.lines;
        }
        EXPECT_EQ(served("knot"), c.after) << c.lines;
    }

    // The cases above were all signed with hmac-sha256, so only the other algorithms remain, one
    // TXT record each.
    for (const char *algorithm : {"hmac-sha512", "hmac-sha1", "hmac-md5"}) {
        const ToolRun run = knsupdate(std::string("add knot-alg 600 TXT ") + algorithm,
                                      std::string(algorithm) + ":" + algorithm + ".key:" + secret);
        EXPECT_NE(run.output.find("NOERROR"), std::string::npos) << algorithm << ": " << run.output;
    }
    EXPECT_EQ(served("knot-alg").size(), 3u);
    const int before = writes();
    // The key's name and algorithm are right and only the secret is wrong.
    const ToolRun wrong = knsupdate("add knot-wrong 600 A 192.0.2.1", "hmac-sha256:hmac-sha256.key:d3Jvbmctc2VjcmV0");
    EXPECT_EQ(wrong.output.find("NOERROR"), std::string::npos) << wrong.output;
    EXPECT_EQ(writes(), before);
}

TEST_F(DdnsToolsTest, QueriesAndTransfersServeTheListAndASerialThatFollowsIt) {
    const std::string soa = dig(std::string(zone) + " SOA");
    // The aa flag marks the answer as authoritative.
    EXPECT_NE(soa.find("flags: qr aa"), std::string::npos) << soa;
    EXPECT_NE(soa.find("status: NOERROR"), std::string::npos) << soa;
    EXPECT_NE(dig(std::string(zone) + " NS +short").find("ns1."), std::string::npos);
    EXPECT_NE(dig(std::string("absent.") + zone + " A").find("status: NXDOMAIN"), std::string::npos);
    EXPECT_NE(dig("example.org SOA").find("status: REFUSED"), std::string::npos);

    // dig +short prints the SOA fields in one line with the serial third, after the server and
    // mailbox names. The loop stops with that word in hand, as i reaches 3 before another is read.
    // When dig prints no answer, stoul throws and the test fails.
    const auto serial = [&] {
        const std::string text = dig(std::string(zone) + " SOA +short");
        std::istringstream words(text);
        std::string word;
        for (int i = 0; i < 3 && words >> word;)
            ++i;
        return std::stoul(word);
    };
    const unsigned long first = serial();
    // Asking twice with no change between must give the same serial, or secondaries would transfer
    // the zone for nothing.
    EXPECT_EQ(serial(), first);
    ASSERT_EQ(nsupdate("update add serial.vexora-demo.com 600 A 192.0.2.8").status, 0);
    const unsigned long second = serial();
    // The update is the only change between the two readings, so the rise must come from it.
    EXPECT_GT(second, first);

    const std::string unsigned_transfer = dig(std::string(zone) + " AXFR");
    // The record just added serves as the marker: it must not appear in a transfer asked for
    // without a key. The key used next has the word transfer on its line.
    EXPECT_EQ(unsigned_transfer.find("192.0.2.8"), std::string::npos);
    const std::string transfer = dig(std::string(zone) + " AXFR -y hmac-sha256:hmac-sha256.key:" + secret);
    EXPECT_NE(transfer.find("192.0.2.8"), std::string::npos) << transfer;
    // dig prints a warning when it could not validate a signature, so this checks the signing of
    // the transfer and not just its content.
    EXPECT_EQ(transfer.find("WARNING"), std::string::npos) << transfer;
    const std::string ixfr = dig(std::string(zone) + " IXFR=1 +tcp -y hmac-sha256:hmac-sha256.key:" + secret);
    // Asks for the changes since serial 1. The marker would appear in a list of differences and in
    // a full copy of the zone alike, so either form of answer passes.
    EXPECT_NE(ixfr.find("192.0.2.8"), std::string::npos) << ixfr;
}

} // namespace
} // namespace vexora::test
