// vexora-ddns beside BIND's named, both given the same zone (vexora-ddns's own transfer of it) and
// the same nsupdate scripts: the same answers and the same records after each, except where the
// service holds less than a name server, each of which is a row that says how they differ.

#include "ddns_tools_fixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vexora::test {
namespace {

class DdnsBesideNamed : public DdnsToolsTest {
protected:
    void SetUp() override {
        DdnsToolsTest::SetUp();
        if (IsSkipped())
            return;
        if (!std::filesystem::exists("/usr/sbin/named"))
            GTEST_SKIP() << "named is absent (Debian's bind9)";
        folder = folder_for_scripts->path() / "named";
        std::filesystem::create_directories(folder);
        // The zone as vexora-ddns serves it, its SOA once.
        const std::string zone_text =
            run_tool("dig +onesoa +nocmd +nostats +nocomments -p " + std::to_string(ddns->port()) + " @127.0.0.1 " +
                     zone + " AXFR -y hmac-sha256:hmac-sha256.key:" + secret)
                .output;
        std::istringstream lines(zone_text);
        std::ofstream db(folder / "zone.db");
        for (std::string line; std::getline(lines, line);)
            if (line.find("TSIG") == std::string::npos && !line.empty() && line[0] != ';')
                db << line << '\n';
        db.close();
        port = free_loopback_port();
        const std::string f = folder.string();
        std::ofstream(folder / "named.conf")
            << "options { directory \"" << f << "\"; pid-file \"" << f << "/named.pid\"; listen-on port " << port
            << " { 127.0.0.1; }; listen-on-v6 { none; }; recursion no; dnssec-validation no; session-keyfile \"" << f
            << "/session.key\"; managed-keys-directory \"" << f << "\"; };\n"
            << "key \"hmac-sha256.key\" { algorithm hmac-sha256; secret \"" << secret << "\"; };\n"
            << "zone \"" << zone << "\" { type primary; file \"" << f
            << "/zone.db\"; allow-update { key \"hmac-sha256.key\"; }; };\n";
        const ToolRun started =
            run_tool("/usr/sbin/named -g -4 -n 1 -c " + f + "/named.conf >" + f + "/named.log 2>&1 & echo $!");
        named_pid = started.output.substr(0, started.output.find('\n'));
        // named's first lines say "running on" and "running as": it is ready at the line "running" alone,
        // and it must be listening on this port, not sharing it with another server.
        for (int i = 0; i < 300 && log().find(" running\n") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_NE(log().find(" running\n"), std::string::npos) << log();
        ASSERT_NE(log().find("listening on IPv4 interface lo, 127.0.0.1#" + std::to_string(port) + "\n"),
                  std::string::npos)
            << log();
    }
    void TearDown() override {
        if (!named_pid.empty())
            run_tool("kill " + named_pid);
        DdnsToolsTest::TearDown();
    }

    std::string log() const {
        std::ifstream in(folder / "named.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // nsupdate's answer from the server on that port: NOERROR, or the rcode it names.
    std::string update(int at, const std::string &lines) {
        const std::string script = (folder / "script").string();
        std::ofstream(script) << "server 127.0.0.1 " << at << "\nzone " << zone << "\n" << lines << "\nsend\n";
        const ToolRun run =
            run_tool("nsupdate -t 10 -y hmac-sha256:hmac-sha256.key:" + std::string(secret) + " " + script);
        const size_t failed = run.output.find("update failed: ");
        if (failed == std::string::npos)
            return run.status == 0 ? "NOERROR" : "exit " + std::to_string(run.status) + ": " + run.output;
        std::istringstream word(run.output.substr(failed + 15));
        std::string rcode;
        word >> rcode;
        return rcode;
    }

    // The records a name server on that port serves at the name, as dig prints them, sorted.
    static std::vector<std::string> records(int at, const std::string &name) {
        std::vector<std::string> out;
        for (const char *type : {"A", "AAAA", "CNAME", "MX", "NS", "TXT", "DHCID"}) {
            std::istringstream lines(
                run_tool("dig +norec +noall +answer -p " + std::to_string(at) + " @127.0.0.1 " + name + " " + type)
                    .output);
            for (std::string line; std::getline(lines, line);) {
                std::istringstream words(line);
                std::string word, normal;
                while (words >> word)
                    normal += (normal.empty() ? "" : " ") + word;
                if (!normal.empty())
                    out.push_back(normal);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::filesystem::path folder;
    int port = 0;
    std::string named_pid;
};

TEST_F(DdnsBesideNamed, TheSameUpdatesGiveTheSameAnswersAndRecords) {
    const std::string h = "cmp." + std::string(zone);
    const std::string apex = zone;
    struct Case {
        std::string lines;
        // Empty where both answer alike; else vexora-ddns's answer, named's being NOERROR.
        std::string ours;
        std::string why; // the difference, for the reader
    };
    const std::vector<Case> cases = {
        {"update add " + h + " 600 A 192.0.2.1\nupdate add " + h + " 600 A 192.0.2.2", "", ""},
        {"update delete " + h + " A\nupdate add " + h + " 600 A 192.0.2.1\nupdate add " + h + " 600 A 192.0.2.3", "",
         ""},
        // An RRset has one TTL: an added record's is every record's.
        {"update add " + h + " 300 A 192.0.2.4", "", ""},
        {"prereq nxdomain " + h + "\nupdate add " + h + " 600 A 192.0.2.9", "", ""},
        {"prereq yxdomain absent." + apex + "\nupdate add " + h + " 600 A 192.0.2.9", "", ""},
        {"prereq nxrrset " + h + " A\nupdate add " + h + " 600 A 192.0.2.9", "", ""},
        {"prereq yxrrset " + h + " TXT\nupdate add " + h + " 600 A 192.0.2.9", "", ""},
        {"prereq yxrrset " + h + " A 192.0.2.1\nupdate add " + h + " 600 A 192.0.2.9", "", ""},
        {"prereq yxrrset " + h + " A 192.0.2.1\nprereq yxrrset " + h + " A 192.0.2.3\nprereq yxrrset " + h +
             " A 192.0.2.4\nupdate delete " + h + " A 192.0.2.4",
         "", ""},
        // named refuses an MX whose target in the zone has no address: this one's is outside it.
        {"update add " + h + " 600 TXT \"a b\"\nupdate add " + h + " 600 MX 10 mail.example.net.\nupdate add " + h +
             " 600 AAAA 2001:db8::1",
         "", ""},
        {"update delete " + h + " MX\nupdate delete " + h + " TXT \"a b\"", "", ""},
        // The SOA and the apex's NS records are the zone's own: both ignore their deletion.
        {"update delete " + apex + " SOA\nupdate delete " + apex + " NS", "", ""},
        {"update add " + h + " 600 DHCID AAIBY2/AuCccgoJbsaxcQc9TUapptP69lOjxfNuVAA2kjEA=", "REFUSED",
         "the service holds no DHCID: named adds it, vexora-ddns refuses the whole update"},
        {"update add " + h + " 600 CNAME elsewhere.example.", "REFUSED",
         "a CNAME beside other data: named ignores that record and answers NOERROR (RFC 2136 3.4.2.2), "
         "vexora-ddns refuses, as the service would"},
        {"update add " + h + " 1 A 192.0.2.9", "REFUSED", "a TTL below the service's least: named takes it"},
        {"update add " + apex + " 86400 NS ns9.example.", "REFUSED",
         "the service sets the apex's NS records itself: named adds one"},
        {"prereq yxdomain " + h + "\nupdate delete " + h, "", ""},
    };
    for (const Case &c : cases) {
        const std::string theirs = update(port, c.lines);
        const std::string ours = update(ddns->port(), c.lines);
        if (c.ours.empty()) {
            EXPECT_EQ(ours, theirs) << c.lines << "\n" << ddns->log();
            EXPECT_EQ(records(ddns->port(), h), records(port, h)) << c.lines;
            EXPECT_EQ(records(ddns->port(), apex), records(port, apex)) << c.lines;
        } else {
            EXPECT_EQ(theirs, "NOERROR") << c.why;
            EXPECT_EQ(ours, c.ours) << c.why;
            // Put named back to what vexora-ddns still serves, for the rows after.
            update(port, "update delete " + h + " DHCID\nupdate delete " + h + " A 192.0.2.9\nupdate delete " + apex +
                             " NS ns9.example.\nupdate add " + h + " 300 A 192.0.2.1");
            EXPECT_EQ(records(ddns->port(), h), records(port, h)) << c.why;
        }
    }
}

TEST_F(DdnsBesideNamed, QueriesGetTheSameStatusAndAnswers) {
    // dig's status, its flags and the answer without the SOA, whose serial counts named's updates but
    // follows vexora-ddns's content. (named adds the zone's NS records as authority to an answer;
    // vexora-ddns answers without them.)
    const auto asked = [](int at, const std::string &question) {
        const std::string text =
            run_tool("dig +norec +noall +comments +answer -p " + std::to_string(at) + " @127.0.0.1 " + question).output;
        std::istringstream lines(text);
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("status:") != std::string::npos)
                out.push_back(
                    line.substr(line.find("status:"), line.find(',', line.find("status:")) - line.find("status:")));
            else if (line.find(";; flags:") != std::string::npos)
                out.push_back(line.substr(0, line.find(';', 3)));
            else if (!line.empty() && line[0] != ';' && line.find("\tSOA\t") == std::string::npos)
                out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const std::string &question :
         {std::string(zone) + " NS", std::string(zone) + " MX", "www." + std::string(zone) + " A",
          "www." + std::string(zone) + " TXT", "absent." + std::string(zone) + " A",
          "below.absent." + std::string(zone) + " AAAA", std::string(zone) + " SOA", std::string(zone) + " ANY"})
        EXPECT_EQ(asked(ddns->port(), question), asked(port, question)) << question;
}

} // namespace
} // namespace vexora::test
