// vexora-cli end to end against a fresh vexora-sandbox and its demo account.

#include "cli_process.h"
#include "sandbox_process.h"
#include "scratch_folder.h"
#include "socket_compat.h"
#include "test_pki.h"
#include "text/utf8_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace vexora::test {
namespace {

// Runs the command-line client as a separate process against a local sandbox service and compares
// its exit status, output and errors with exact text. The fixture starts a sandbox and makes a
// working folder for the test, and its helpers run commands in an environment holding the
// sandbox's address, CA and account, then read ids back from the client's own listings. gtest
// builds a new fixture for every test, so changes made in one are not seen by the next. A derived
// fixture adds a zone file and a folder for apply and its snapshots. Tests of the history point
// the client at a journal in a scratch folder, and reuse that same environment for every run whose
// change should be found there.
class SandboxCli : public ::testing::Test {
protected:
    // Port 0 leaves the choice of a free DNS port to the system, so the real number is known only
    // after the start, through dns_port(). Nothing below can assume a fixed port.
    SandboxProcess sandbox{{"--dns-port", "0"}};

    // Takes the process as an argument, not the fixture's sandbox, because one test also asks a
    // second sandbox's name server.
    static std::string name_server(const SandboxProcess &process) {
        return "127.0.0.1:" + std::to_string(process.dns_port());
    }

    // The password is a parameter so that a test can send a wrong one. For another account, a test
    // overwrites VEXORA_ACCOUNT in the returned map.
    Environment environment(const std::string &password) const {
        return {{"VEXORA_API_BASE_ADDRESS", sandbox.base_url()},
                {"VEXORA_CA_BUNDLE", TestPki::shared().ca_file()},
                {"VEXORA_ACCOUNT", sandbox.account()},
                {"VEXORA_PASSWORD", password}};
    }

    // In the fixture's own working folder unless the start names one: snapshots land there.
    CliRun run(const std::vector<std::string> &arguments, const Environment &extra = {}, CliStart start = {}) {
        // The defaults go in first and the entries of extra are assigned over them, so a test can
        // replace the account or the address as well as add a variable. A default cannot be taken
        // away here; tests that need a variable absent call run_cli with an environment of their
        // own.
        Environment env = environment(sandbox.password());
        for (const auto &[name, value] : extra)
            env[name] = value;
        // Filled in only when empty: the apply tests name their zone folder, and a relative file
        // argument is then resolved there.
        if (start.working_directory.empty())
            start.working_directory = work.path().string();
        return run_cli(arguments, env, start);
    }

    // Removed and made anew with the fixture, so snapshots that remove-domain writes do not gather
    // in the folder the tests were started from.
    ScratchFolder work;

    // One command and everything it should do.
    void expect(const std::vector<std::string> &arguments, int status, const std::string &out,
                const std::string &err = {}) {
        // The joined command line is the trace of a failure. Without it, a failure would point
        // only into this helper, which is the same for all its callers.
        std::string line;
        for (const std::string &argument : arguments)
            line += argument + " ";
        SCOPED_TRACE(line);
        const CliRun result = run(arguments);
        // EXPECT and not ASSERT, so that a wrong status still lets both texts be compared. With
        // err left out, the error output has to be empty: a stray warning fails the check too.
        EXPECT_EQ(result.status, status) << result.err;
        EXPECT_EQ(result.out, out);
        EXPECT_EQ(result.err, err);
    }

    // Tab-separated lines, split into cells.
    static std::vector<std::vector<std::string>> tsv_rows(const std::string &text) {
        // Follows std::getline at the ends of things: a final newline makes no extra row and an
        // empty text gives no rows. An empty cell in the middle is kept but one at the end of a
        // line is lost: "a\t\tb" gives three cells, "a\t" gives one. Check the row size before
        // indexing where the last column may be empty.
        std::vector<std::vector<std::string>> rows;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> cells;
            std::istringstream fields(line);
            for (std::string cell; std::getline(fields, cell, '\t');)
                cells.push_back(cell);
            rows.push_back(cells);
        }
        return rows;
    }

    // The rows of `records DOMAIN ARGUMENTS...`.
    std::vector<std::vector<std::string>> records(const std::string &domain,
                                                  const std::vector<std::string> &arguments = {}) {
        // A failed command is reported here but does not stop the test, because ASSERT cannot be
        // used in a function that returns a value. The caller then gets whatever rows were
        // printed, possibly none.
        std::vector<std::string> command = {"records", domain};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const CliRun result = run(command);
        EXPECT_EQ(result.status, 0) << result.err;
        return tsv_rows(result.out);
    }

    // The id of the first listed record with that host and type; empty when there is none.
    std::string record_id(const std::string &domain, const std::string &host, const std::string &type) {
        // The cells are id, line, host, value, type, MX, TTL and status. The size test comes first
        // in the condition, so that row[2] and row[4] are not read from a shorter row. Host and
        // type are compared exactly, so they have to be written as the list shows them.
        for (const std::vector<std::string> &row : records(domain))
            if (row.size() == 8 && row[2] == host && row[4] == type)
                return row[0];
        return {};
    }

    // The tabs on both sides make the whole cell match: "demo.com" does not find
    // "vexora-demo.com". The name has to be in its listed form, and the id is the text before the
    // first tab. An empty result means not listed or a failed command, as the status is not looked
    // at.
    std::string domain_id(const std::string &name) {
        const CliRun result = run({"domains"});
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);)
            if (line.find("\t" + name + "\t") != std::string::npos)
                return line.substr(0, line.find('\t'));
        return {};
    }
};

// Walks one account through adding, changing and removing records and domains, with the refusals
// between. The steps build on each other: a duplicate can be refused only after the first add, and
// the row count further down relies on which adds went through. The domain argument is given as a
// name in some commands and as an id in others, since both are accepted.
TEST_F(SandboxCli, CommandsShowWhatTheClientsListsAndMessageBoxesShow) {
    const CliRun listed = run({"domains"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    const std::string demo = domain_id("vexora-demo.com"), lab = domain_id("vexora-lab.cn");
    ASSERT_FALSE(demo.empty());
    ASSERT_FALSE(lab.empty());
    // The whole list is compared, so the order and the third domain's paused state count too. The
    // fourth column is the number of records: 15, 6 and 3 here, taken before anything is added.
    EXPECT_EQ(listed.out, demo + "\tvexora-demo.com\t正常\t15\t1\n" + domain_id("示例商店.中国") +
                              "\t示例商店.中国\t正常\t6\t1\n" + lab + "\tvexora-lab.cn\t暂停\t3\t1\n");

    // The new record's id follows the success text, on a line of its own or in the JSON object.
    const CliRun added_www = run({"add-record", "vexora-lab.cn", "www", "A", "默认", "192.0.2.20"});
    EXPECT_EQ(added_www.status, 0) << added_www.err;
    // The very command that has just succeeded, sent again: now the record exists and the service
    // refuses it. Its text goes to the error output and standard output stays empty.
    expect({"add-record", "vexora-lab.cn", "www", "A", "默认", "192.0.2.20"}, 1, "", "记录重复或者和 CNAME 记录冲突\n");
    // The MX default of the add dialog is 1, which the service takes; 0 it refuses. The type is
    // read in any case and sent in capitals.
    const CliRun added_mx = run({"--format", "json", "add-record", lab, "@", "mx", "默认", "mx.vexora-lab.cn."});
    EXPECT_EQ(added_mx.status, 0) << added_mx.err;
    expect({"add-record", lab, "@", "MX", "默认", "mx2.vexora-lab.cn.", "--mx", "0"}, 1, "", "MX 必须大于 1\n");
    expect({"add-record", lab, "@", "NS", "默认", "ns3.vexora.example."}, 1, "", "不能为@记录设置NS类型\n");
    expect({"add-record", lab, "bad host!", "A", "默认", "192.0.2.1"}, 1, "", "主机记录错误\n");

    // The ids are read from the list, apart from what the add commands printed, so the two checks
    // that follow compare two sources and do not repeat one.
    const std::string www = record_id("vexora-lab.cn", "www", "A");
    const std::string mx = record_id("vexora-lab.cn", "@", "MX");
    ASSERT_FALSE(www.empty());
    ASSERT_FALSE(mx.empty());
    EXPECT_EQ(added_www.out, "添加记录成功\n" + www + "\n");
    EXPECT_EQ(added_mx.out, "{\"message\": \"添加记录成功\", \"id\": \"" + mx + "\"}\n");
    // One row, because the second MX record above was refused for its 0. The filter takes the type
    // in mixed case.
    EXPECT_EQ(records("vexora-lab.cn", {"--type", "Mx"}).size(), 1u);
    // Disabled before it is modified, on purpose for the row check below: the modification has to
    // leave the status as it is.
    expect({"disable", "vexora-lab.cn", www}, 0, "设置状态成功\n");
    expect({"modify-record", "vexora-lab.cn", www, "web", "A", "电信", "192.0.2.21", "0", "300"}, 0, "修改记录成功\n");
    expect({"remove-record", "vexora-lab.cn", mx}, 0, "删除记录成功\n");
    // The same removal again: an id that is gone gives an error and status 1, not a silent
    // success.
    expect({"remove-record", "vexora-lab.cn", mx}, 1, "", "记录不存在\n");
    expect({"enable", lab, "1"}, 1, "", "记录不存在\n");
    const std::vector<std::vector<std::string>> rows = records("vexora-lab.cn");
    // Three records at first, plus www and the MX record, less the MX record just removed: four.
    ASSERT_EQ(rows.size(), 4u);
    // The id is still the one www had, although the host, line, value and TTL are new: a
    // modification changes the record in place. The last cell shows it is still disabled.
    EXPECT_EQ(rows[1], (std::vector<std::string>{www, "电信", "web", "192.0.2.21", "A", "0", "300", "禁用"}));
    EXPECT_EQ(rows[2][2], "test");
    EXPECT_EQ(rows[2][1], "教育网");

    expect({"add-domain", "new-shop.example"}, 0, "添加域名成功\n");
    expect({"add-domain", "new-shop.example"}, 1, "", "域名已存在\n");
    expect({"add-domain", "not a name"}, 1, "", "域名无效\n");
    const CliRun removed = run({"remove-domain", "new-shop.example"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    // The newline in front of the message requires that something was printed before it, so this
    // does not compare the whole output as the other commands' checks do.
    EXPECT_NE(removed.out.find("\n删除域名成功\n"), std::string::npos) << removed.out;
    expect({"records", "99999"}, 1, "", "获取记录列表失败\n");

    // The other account's domain: not in this account's list by name, refused by id.
    const CliRun other = run({"remove-domain", "other-owner.example"});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("other-owner.example"), std::string::npos);
    Environment other_account = environment(SandboxProcess::other_password());
    other_account["VEXORA_ACCOUNT"] = SandboxProcess::other_account();
    // Run as the other account, whose list is the one that shows this domain and its id. The text
    // is kept to compare with after the refused removal.
    const std::string other_list = run_cli({"domains"}, other_account).out;
    ASSERT_NE(other_list.find("\tother-owner.example\t"), std::string::npos) << other_list;
    // By id it is not in this account's list either, so no snapshot can be made: nothing is sent.
    const CliRun by_id = run({"remove-domain", other_list.substr(0, other_list.find('\t'))});
    EXPECT_EQ(by_id.status, 1);
    EXPECT_EQ(by_id.out, "");
    // The same list as before the attempt: the domain is still there, unchanged in every column.
    EXPECT_EQ(run_cli({"domains"}, other_account).out, other_list);

    // A wrong password shows as the service's own message and status 1, like other refusals by the
    // service, and not as the status 2 of a wrong setting.
    const CliRun refused = run_cli({"domains"}, environment("wrong password"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "账号验证失败\n");
}

// Compares the listing by name with the listing by id for several spellings of a domain. The
// A-label spelling mixes capitals and ends in a dot, so case and the root dot are covered by the
// same row.
TEST_F(SandboxCli, NamesResolveLikeTheirIds) {
    // U-labels, A-labels and the ideographic full stop name the same domain.
    for (const auto &[name, listed] :
         std::vector<std::pair<std::string, std::string>>{{"vexora-demo.com", "vexora-demo.com"},
                                                          {"示例商店.中国", "示例商店.中国"},
                                                          {"XN--fsqp3lp2iix1a.xn--fiqs8s.", "示例商店.中国"},
                                                          {"示例商店。中国", "示例商店.中国"}}) {
        SCOPED_TRACE(name);
        const CliRun by_id = run({"records", domain_id(listed)});
        const CliRun by_name = run({"records", name});
        EXPECT_EQ(by_id.status, 0);
        EXPECT_EQ(by_name.status, 0) << by_name.err;
        // Two empty outputs would be equal as well, so the comparison below proves something only
        // once this holds.
        EXPECT_FALSE(by_id.out.empty());
        EXPECT_EQ(by_name.out, by_id.out);
    }
    // Output names the domain as the service lists it.
    const CliRun exported = run({"export", "xn--fsqp3lp2iix1a.xn--fiqs8s"});
    // Just the first line is compared, since an export holds a serial that changes with the time.
    // The rest of the file is checked in the export test, which replaces the serial.
    EXPECT_TRUE(exported.out.starts_with("$ORIGIN xn--fsqp3lp2iix1a.xn--fiqs8s. ; 示例商店.中国\n")) << exported.out;
    EXPECT_EQ(run({"--format", "json", "records", "VEXORA-demo.com."}).out,
              run({"--format", "json", "records", domain_id("vexora-demo.com")}).out);
}

// Plays certbot's part: the auth hook, a look at the list and the name server, then the cleanup
// hook with the same variables. A plain name keeps its first label in the host,
// shop.vexora-demo.com giving _acme-challenge.shop, while a wildcard loses its "*." and gives just
// _acme-challenge.
TEST_F(SandboxCli, AcmeHooksCreateThenRemoveTheChallenge) {
    const std::string validation = "kZ8vQ2xLmN7vR9sT1wY4zB6cE0fG5hJ-Ht3dQ8kP2x_";
    for (const auto &[certbot_domain, host] : std::vector<std::pair<std::string, std::string>>{
             {"shop.vexora-demo.com", "_acme-challenge.shop"}, {"*.vexora-demo.com", "_acme-challenge"}}) {
        SCOPED_TRACE(certbot_domain);
        const Environment certbot{{"CERTBOT_DOMAIN", certbot_domain},
                                  {"CERTBOT_VALIDATION", validation},
                                  {"VEXORA_ACME_WAIT_SECONDS", "10"},
                                  {"VEXORA_DNS_SERVERS", name_server(sandbox)}};
        CliRun result = run({"acme-auth"}, certbot);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "添加记录成功\n");
        EXPECT_EQ(result.err, "");
        // Served as listed: what acme-auth waited for.
        const std::string fqdn = host + ".vexora-demo.com";
        // Status 0 with no output means that the list and the name server agree about this name.
        // The run is needed after the hook, since the hook's success text alone tells nothing of
        // the served zone.
        CliRun served = run({"served", fqdn}, {{"VEXORA_DNS_SERVERS", name_server(sandbox)}});
        EXPECT_EQ(served.status, 0) << served.out << served.err;
        EXPECT_EQ(served.out, "");
        const std::string id = record_id("vexora-demo.com", host, "TXT");
        ASSERT_FALSE(id.empty());
        // Found by id and compared in full, so the line, the TTL of 600 and the enabled status
        // that acme-auth chooses by itself are fixed here too.
        for (const std::vector<std::string> &row : records("vexora-demo.com"))
            if (row[0] == id) {
                EXPECT_EQ(row, (std::vector<std::string>{id, "默认", host, validation, "TXT", "0", "600", "正常"}));
            }

        result = run({"acme-cleanup"}, certbot);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "删除记录成功\n");
        EXPECT_EQ(record_id("vexora-demo.com", host, "TXT"), "");
        // Agreement again, this time on absence: a record still served after the cleanup would be
        // printed as a difference and give status 1.
        served = run({"served", fqdn}, {{"VEXORA_DNS_SERVERS", name_server(sandbox)}});
        EXPECT_EQ(served.status, 0) << served.out << served.err;
    }
    // A paused domain is not served: acme-auth says so, and that its name server never answered.
    const CliRun paused = run({"acme-auth"}, {{"CERTBOT_DOMAIN", "vexora-lab.cn"},
                                              {"CERTBOT_VALIDATION", validation},
                                              {"VEXORA_ACME_WAIT_SECONDS", "1"},
                                              {"VEXORA_DNS_SERVERS", name_server(sandbox)}});
    // The 1 s set for the wait keeps this failing run short and comes back in the message. The
    // server's address is put in from the fixture, because its port differs from run to run.
    EXPECT_EQ(paused.status, 1);
    EXPECT_EQ(paused.err, "vexora-cli: warning: vexora-lab.cn is paused (暂停): its records may not be served\n"
                          "vexora-cli: the name server(s) " +
                              name_server(sandbox) +
                              " did not answer the TXT record _acme-challenge of vexora-lab.cn within 1 s\n");
    // The demo domain's own challenge record, with another value, is still there.
    EXPECT_NE(record_id("vexora-demo.com", "_acme-challenge.www", "TXT"), "");

    // certbot names an international domain by its A-label.
    const Environment chinese{{"CERTBOT_DOMAIN", "www.xn--fsqp3lp2iix1a.xn--fiqs8s"},
                              {"CERTBOT_VALIDATION", validation},
                              {"VEXORA_ACME_WAIT_SECONDS", "10"},
                              {"VEXORA_DNS_SERVERS", name_server(sandbox)}};
    CliRun result = run({"acme-auth"}, chinese);
    EXPECT_EQ(result.status, 0) << result.err;
    // Looked up under the U-label name, which is how the service lists the domain, although the
    // hook was given the A-label.
    EXPECT_NE(record_id("示例商店.中国", "_acme-challenge.www", "TXT"), "");
    result = run({"acme-cleanup"}, chinese);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(record_id("示例商店.中国", "_acme-challenge.www", "TXT"), "");

    // Differs from the demo domain in its last label only, so no listed domain can hold the
    // challenge. The error has to name the domain that was asked for.
    const CliRun unmatched =
        run({"acme-auth"}, {{"CERTBOT_DOMAIN", "vexora-demo.org"}, {"CERTBOT_VALIDATION", validation}});
    EXPECT_EQ(unmatched.status, 1);
    EXPECT_NE(unmatched.err.find("vexora-demo.org"), std::string::npos);
}

// Filters narrow each other: a row is listed only if it meets all of them. Every case gives the
// complete expected list, so a row too many fails as well as one too few, and so does a changed
// order.
TEST_F(SandboxCli, RecordFiltersCombine) {
    struct Case {
        std::vector<std::string> filters;
        std::vector<std::string> rows; // host, type and line of each row listed, in list order
    };
    // The cases differ in how they compare. --match ignores case and looks in several columns:
    // "Mx1" finds the host mx1 and also an MX record, and it finds a line or a status by its word.
    // --host is exact, so "WWW" finds nothing although the zone has a www record.
    const std::vector<Case> cases = {
        {{"--type", "MX"}, {"@ MX 默认", "@ MX 默认"}},
        {{"--host", "@", "--type", "A"}, {"@ A 联通", "@ A 电信", "@ A 默认"}},
        {{"--match", "Mx1"}, {"mx1 A 默认", "@ MX 默认"}},
        {{"--match", "电信"}, {"@ A 电信"}},
        {{"--match", "默认", "--type", "TXT"}, {"_acme-challenge.www TXT 默认", "@ TXT 默认"}},
        {{"--disabled"}, {"old A 默认"}},
        {{"--match", "禁用"}, {"old A 默认"}},
        {{"--enabled", "--type", "A", "--line", "默认"}, {"mx2 A 默认", "mx1 A 默认", "@ A 默认"}},
        {{"--host", "WWW"}, {}},
    };
    for (const Case &c : cases) {
        // The first and last filter words are enough to tell the cases apart. For a case with a
        // single word, both are the same one.
        SCOPED_TRACE(c.filters.front() + " " + c.filters.back());
        std::vector<std::string> rows;
        for (const std::vector<std::string> &cells : records("vexora-demo.com", c.filters)) {
            // Ends the test on a short row, before cells[4] is read from it.
            ASSERT_EQ(cells.size(), 8u);
            rows.push_back(cells[2] + " " + cells[4] + " " + cells[1]);
        }
        EXPECT_EQ(rows, c.rows);
    }
    const CliRun chinese = run({"--format", "tsv", "records", "示例商店.中国", "--match", "光临"});
    EXPECT_NE(chinese.out.find("欢迎 光临 示例商店"), std::string::npos) << chinese.out;
}

// An unknown id stands between two good ones, to show that the run goes on after a refusal. Two
// success lines reach standard output, one refusal reaches the error output, and the one failure
// makes the status 1.
TEST_F(SandboxCli, SeveralRecordIdsGetOneRequestAndOneMessageLineEach) {
    const std::string www = record_id("vexora-demo.com", "www", "CNAME");
    const std::string ipv6 = record_id("vexora-demo.com", "ipv6", "AAAA");
    expect({"disable", "vexora-demo.com", www, "99999", ipv6}, 1, "设置状态成功\n设置状态成功\n", "记录不存在\n");
    const CliRun disabled = run({"records", "vexora-demo.com", "--disabled"});
    for (const std::string &id : {www, ipv6})
        EXPECT_NE(disabled.out.find(id + "\t"), std::string::npos) << disabled.out;
    // The same two ids, now without the bad one, give status 0: the 1 above came from the unknown
    // id alone.
    expect({"enable", "vexora-demo.com", www, ipv6}, 0, "设置状态成功\n设置状态成功\n");
    expect({"remove-record", "vexora-demo.com", www, ipv6}, 0, "删除记录成功\n删除记录成功\n");
    EXPECT_EQ(record_id("vexora-demo.com", "www", "CNAME"), "");
    EXPECT_EQ(record_id("vexora-demo.com", "ipv6", "AAAA"), "");
}

// Every change is in the journal the windows share, with its result; history reads it back
// without asking the service.
TEST_F(SandboxCli, ChangesGoIntoTheHistoryWithTheirResults) {
    // A folder apart from the working folder, used as the data home: the journal is then known to
    // be empty at the start, and the file can be opened directly at the end.
    ScratchFolder data;
    const Environment in_data = data_home(data.path().string());
    const std::string www = record_id("vexora-demo.com", "www", "CNAME");
    ASSERT_EQ(run({"add-record", "vexora-demo.com", "h", "A", "默认", "192.0.2.7"}, in_data).status, 0);
    // Status 1 is expected, since the second id does not exist. Both requests are journaled all
    // the same, one as done and one as failed.
    ASSERT_EQ(run({"disable", "vexora-demo.com", www, "99999"}, in_data).status, 1);
    ASSERT_EQ(
        run({"modify-record", "vexora-demo.com", www, "www", "CNAME", "默认", "t.example.com.", "0", "600"}, in_data)
            .status,
        0);

    // No credentials: history is read from the file alone.
    const CliRun history = run_cli({"history", "vexora-demo.com", "--format", "tsv"}, in_data);
    ASSERT_EQ(history.status, 0) << history.err;
    const std::vector<std::vector<std::string>> rows = tsv_rows(history.out);
    // Three commands but four entries: one for the add, one for each of the two ids of disable and
    // one for the modification.
    ASSERT_EQ(rows.size(), 4u) << history.out;
    // Newest first: time, result, program, action, domain, id, host, type, value, message, snapshot.
    EXPECT_EQ(rows[0][1], "done");
    EXPECT_EQ(rows[0][3], "modify");
    // A modification shows the old value and the new one in a single cell, with the arrow between
    // them.
    EXPECT_EQ(rows[0][8], "vexora-demo.com. -> t.example.com.");
    EXPECT_EQ(rows[1][1], "failed");
    EXPECT_EQ(rows[1][5], "99999");
    EXPECT_EQ(rows[1][9], "记录不存在");
    EXPECT_EQ(rows[2][3], "disable");
    EXPECT_EQ(rows[3][1], "done");
    EXPECT_EQ(rows[3][2], "vexora-cli");
    EXPECT_EQ(rows[3][6], "h");
    EXPECT_EQ(rows[3][9], "添加记录成功");
    for (const auto &row : rows)
        EXPECT_EQ(row[4], "vexora-demo.com");

    // The journal file is shared by all domains, and the argument picks the entries of one. For a
    // domain without changes that is no rows.
    EXPECT_EQ(tsv_rows(run_cli({"history", "vexora-lab.cn"}, in_data).out).size(), 0u);
    const std::optional<std::string> file = read_named_file((data.path() / "vexora" / "journal.jsonl").string());
    ASSERT_TRUE(file);
    // The account is known by its fingerprint, never its address.
    EXPECT_EQ(file->find(sandbox.account()), std::string::npos);
}

// A removal, a status change and a modification from the shell journal the record as it was, so
// that each undoes as a change made in the windows does.
TEST_F(SandboxCli, RecordChangesFromTheShellCanBeUndone) {
    ScratchFolder data;
    const Environment in_data = data_home(data.path().string());
    // Ids are dropped and rows sorted before comparing. A removed record that is created again is
    // a new record to the service, so its id and its place in the list cannot be relied on.
    const auto without_ids = [](std::vector<std::vector<std::string>> rows) {
        for (std::vector<std::string> &row : rows)
            row.erase(row.begin());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const std::vector<std::vector<std::string>> before = without_ids(records("vexora-demo.com"));
    ASSERT_EQ(run({"remove-record", "vexora-demo.com", record_id("vexora-demo.com", "mx1", "A")}, in_data).status, 0);
    ASSERT_EQ(run({"disable", "vexora-demo.com", record_id("vexora-demo.com", "mx2", "A")}, in_data).status, 0);
    // The record "old" starts out disabled, so this is the opposite change to the one above:
    // undoing it has to disable the record again.
    ASSERT_EQ(run({"enable", "vexora-demo.com", record_id("vexora-demo.com", "old", "A")}, in_data).status, 0);
    const std::string ipv6 = record_id("vexora-demo.com", "ipv6", "AAAA");
    ASSERT_EQ(run({"modify-record", "vexora-demo.com", ipv6, "v6", "AAAA", "默认", "2001:db8::1", "0", "300"}, in_data)
                  .status,
              0);
    // Makes sure the four commands changed something. Without it, the comparison at the end would
    // also hold if nothing had been done or undone.
    ASSERT_NE(without_ids(records("vexora-demo.com")), before);

    const std::vector<std::vector<std::string>> history =
        tsv_rows(run_cli({"history", "vexora-demo.com", "--format", "tsv"}, in_data).out);
    ASSERT_EQ(history.size(), 4u);
    // The history is newest first, so the last row is the first command. A removal's entry holds
    // the value the record had, which is what its undo needs.
    EXPECT_EQ(history[3][6] + " " + history[3][8], "mx1 203.0.113.25");
    // Goes from the newest change to the oldest, so each undo meets the zone as its own change
    // left it. The rows were read before the loop, so whatever the undo runs add to the journal
    // does not shift them. Column 11 is the id of the entry and column 12 says whether it can be
    // undone.
    for (const std::vector<std::string> &entry : history) {
        SCOPED_TRACE(entry[3]);
        EXPECT_EQ(entry[12], "yes");
        const CliRun undo = run({"undo", entry[11], "--yes"}, in_data);
        EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
        EXPECT_EQ(undo.out.find("conflict"), std::string::npos) << undo.out;
    }
    EXPECT_EQ(without_ids(records("vexora-demo.com")), before);
}

// A domain's addition and removal go through the journal as record changes do.
TEST_F(SandboxCli, DomainChangesGoIntoTheHistoryToo) {
    ScratchFolder data;
    const Environment in_data = data_home(data.path().string());
    // The two commands run with the same journal and in this order, so the removal is the first
    // row of the history and the addition the second.
    ASSERT_EQ(run({"add-domain", "journaled.example"}, in_data).status, 0);
    ASSERT_EQ(run({"remove-domain", "journaled.example", "--yes"}, in_data).status, 0);
    const std::vector<std::vector<std::string>> rows =
        tsv_rows(run_cli({"history", "journaled.example", "--format", "tsv"}, in_data).out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][3], "remove-domain");
    EXPECT_EQ(rows[0][1], "done");
    // The snapshot was written into the working folder of that run. An absolute path still finds
    // it when the history is read from a different folder.
    EXPECT_TRUE(std::filesystem::path(rows[0][10]).is_absolute()) << rows[0][10];
    EXPECT_EQ(rows[1][3], "add-domain");
    EXPECT_EQ(rows[1][12], "no");
}

// A zone file of the test's own, in a folder of its own that apply writes its snapshot into.
class SandboxApply : public SandboxCli {
protected:
    // Against the zone's three records, this file leaves those three as they are and adds four.
    // The order of the lines matters to the tests: d and a come before c, which the service
    // refuses, and z after it, so an apply does two changes, fails on the third and leaves the
    // fourth. The temporary stream is closed at the end of the statement, so the client reads a
    // complete file.
    SandboxApply() {
        std::ofstream(folder / "lab.zone") << "$ORIGIN vexora-lab.cn.\n"
                                              "@ 86400 IN NS ns1.vexora.example.\n"
                                              "@ 86400 IN NS ns2.vexora.example.\n"
                                              ";vexora line=教育网 : test 600 IN A 192.0.2.10\n"
                                              ";vexora disabled : d 600 IN A 192.0.2.33\n"
                                              "a 600 IN A 192.0.2.31\n"
                                              "c 600 IN CNAME localhost.\n" // the service refuses it
                                              "z 600 IN A 192.0.2.32\n";
    }

    // Runs in the zone folder, so lab.zone is found by its bare name and the snapshot is written
    // beside it. The text in typed becomes the client's input, and the one terminal flag is used
    // for both terminal settings of the start. Options are put after the file name.
    CliRun apply(const std::vector<std::string> &options, const std::string &typed = {}, bool terminal = false) {
        std::vector<std::string> arguments = {"apply", "vexora-lab.cn", "lab.zone"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return run(arguments, {}, CliStart{typed, terminal, terminal, folder.string()});
    }

    // Counts by the start of the name: lab.zone and the journal's folder do not begin with the
    // domain and a dash. The comparison's true or false is added as 1 or 0.
    size_t snapshots() const {
        size_t count = 0;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            count += entry.path().filename().string().starts_with("vexora-lab.cn-");
        return count;
    }

    ScratchFolder scratch;
    // A reference to the path inside scratch, so scratch has to stay declared before it: members
    // are built in that order.
    const std::filesystem::path &folder = scratch.path();
};

TEST_F(SandboxApply, PlanShowsThePendingChangesAndExitCodeSaysSo) {
    // The path is absolute because run starts plan in the fixture's working folder, not in the
    // zone folder. Status 4 means changes are pending and is given only with --exit-code: the same
    // plan without it ends with 0.
    const CliRun plan = run({"plan", "vexora-lab.cn", (folder / "lab.zone").string(), "--exit-code"});
    EXPECT_EQ(plan.status, 4);
    EXPECT_EQ(plan.out, "+ d A 默认 192.0.2.33 (TTL 600, disabled)\n"
                        "+ a A 默认 192.0.2.31 (TTL 600)\n"
                        "+ c CNAME 默认 localhost. (TTL 600)\n"
                        "+ z A 默认 192.0.2.32 (TTL 600)\n"
                        "4 to create, 0 to modify, 0 to remove, 3 unchanged\n");
    EXPECT_EQ(run({"plan", "vexora-lab.cn", (folder / "lab.zone").string()}).status, 0);
    const CliRun missing = run({"plan", "vexora-lab.cn", (folder / "none.zone").string()});
    // An unreadable file is status 2, so a script can tell it from pending changes. The message
    // has to name the file.
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("none.zone"), std::string::npos);
}

TEST_F(SandboxApply, AsksOnATerminalAndRefusesWithoutOne) {
    // No input, no terminal and no --yes: nobody can answer, so the client refuses with status 2
    // and names the option to use. This part is checked before the skip, so it also runs where
    // there are no pseudo-terminals.
    CliRun result = apply({});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("--yes"), std::string::npos) << result.err;
    if (!pseudo_terminals)
        GTEST_SKIP() << "no pseudo-terminal for tests here";
    result = apply({}, "n\n", true);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("apply these 4 changes to vexora-lab.cn? [y/N] "), std::string::npos) << result.err;
    // Declined: neither a snapshot nor a record, so the question comes before anything is written
    // or sent.
    EXPECT_EQ(snapshots(), 0u);
    EXPECT_EQ(record_id("vexora-lab.cn", "a", "A"), "");

    result = apply({}, "y\n", true);
    // Also status 1, though for another reason than the "n": the apply went ahead and the service
    // refused c. The snapshot and the record a tell the two cases apart.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(snapshots(), 1u);
    EXPECT_NE(record_id("vexora-lab.cn", "a", "A"), "");
}

TEST_F(SandboxApply, StopsAtTheFirstRefusalAndSaysHowToRestore) {
    const CliRun result = apply({"--yes"});
    EXPECT_EQ(result.status, 1);
    // d and a were created, c was refused and z was not tried. The "not done" list holds the last
    // two, the refused change first.
    EXPECT_NE(result.out.find("done: 2 of 4 changes\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "stopped at: + c CNAME 默认 localhost. (TTL 600): 记录值错误\n"
                          "not done: 2 changes\n"
                          "  + c CNAME 默认 localhost. (TTL 600)\n"
                          "  + z A 默认 192.0.2.32 (TTL 600)\n");
    EXPECT_NE(record_id("vexora-lab.cn", "a", "A"), "");
    // Created before the refusal and disabled in the file: not left serving.
    const std::vector<std::vector<std::string>> disabled = records("vexora-lab.cn", {"--disabled"});
    // d was created before the refusal, and its status is set by a request of its own. That
    // request is sent even though the apply stops, else the record would be left enabled against
    // the file.
    ASSERT_EQ(disabled.size(), 1u);
    EXPECT_EQ(disabled[0][2], "d");
    EXPECT_EQ(record_id("vexora-lab.cn", "z", "A"), "");
    ASSERT_EQ(snapshots(), 1u);

    // The command it prints puts the zone back as it was.
    const std::string marker = "to restore the zone as it was: vexora-cli apply 'vexora-lab.cn' '";
    const size_t at = result.out.find(marker);
    ASSERT_NE(at, std::string::npos) << result.out;
    // The file name stands between the quote that ends the marker and the next quote. The length
    // is the position of that quote less the position where the name starts.
    const std::string snapshot =
        result.out.substr(at + marker.size(), result.out.find('\'', at + marker.size()) - at - marker.size());
    EXPECT_NE(result.out.find("' --yes --prune --force-prune\n"), std::string::npos);
    // Run without --force-prune, although the printed command has it: this restore keeps three
    // records, so it does not empty the zone. --prune is what lets it remove a and d, which the
    // snapshot does not hold.
    const CliRun restored =
        run({"apply", "vexora-lab.cn", snapshot, "--yes", "--prune"}, {}, CliStart{{}, false, false, folder.string()});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(record_id("vexora-lab.cn", "a", "A"), "");
    // Five records after the stopped apply, less a and d, are the three the zone began with.
    EXPECT_EQ(records("vexora-lab.cn").size(), 3u);
    // The restore took its own snapshot beside the first, never over it (same second or not).
    EXPECT_EQ(snapshots(), 2u);
}

// Two snapshots in one second never write over each other: with a file already named for each
// second the apply may start in, its snapshot goes beside one of them (on Windows through its own
// exclusive open, as msvcrt ignores fopen's "x").
TEST_F(SandboxApply, ASnapshotNeverTakesTheNameOfAnExistingFile) {
    const auto now = std::chrono::system_clock::now();
    std::vector<std::string> taken;
    // Thirty names, one for each second from now on, because the moment at which the client will
    // take its snapshot is not known beforehand. A start later than that would find a free name
    // and fail the check for "-1".
    for (int second = 0; second < 30; ++second) {
        const std::time_t time = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(second));
        // The format gives 16 characters and the terminator, well within 32. The time is taken in
        // UTC to match the names the client makes.
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", std::gmtime(&time));
        taken.push_back(std::string("vexora-lab.cn-") + stamp);
        std::ofstream(folder / (taken.back() + ".zone")) << "taken\n";
    }
    // The status is not checked: this file's refused record stops the apply, but the snapshot is
    // made before the first change and its name is printed anyway.
    const CliRun result = apply({"--yes"});
    const std::string marker = "snapshot of the zone as it was: ";
    const size_t at = result.out.find(marker);
    ASSERT_NE(at, std::string::npos) << result.out << result.err;
    const std::string snapshot = result.out.substr(at + marker.size(), result.out.find('\n', at) - at - marker.size());
    // Any of the taken names will do, as the second in which the client started is unknown. The
    // name has to be one of them with "-1" added before the extension.
    const bool beside_one =
        std::any_of(taken.begin(), taken.end(), [&](const std::string &name) { return snapshot == name + "-1.zone"; });
    EXPECT_TRUE(beside_one) << snapshot;
    const std::optional<std::string> text = read_named_file((folder / snapshot).string());
    ASSERT_TRUE(text) << snapshot;
    EXPECT_TRUE(text->starts_with("$ORIGIN vexora-lab.cn.")) << *text;
    // Reads every placeholder again: its first line is still the word written above, so the
    // snapshot replaced none of them.
    for (const std::string &name : taken) {
        std::ifstream file(folder / (name + ".zone"));
        std::string line;
        EXPECT_TRUE(std::getline(file, line) && line == "taken") << name;
    }
}

// An apply is one entry of the history that names its snapshot, with an entry for each request sent.
TEST_F(SandboxApply, AnApplyIsOneHistoryEntryWithItsSnapshotAndItsChanges) {
    // Here the journal lives in the zone folder itself. The apply is run through run and not the
    // apply helper, because the helper passes no extra environment.
    const Environment in_data = data_home(folder.string());
    EXPECT_EQ(run({"apply", "vexora-lab.cn", "lab.zone", "--yes"}, in_data, CliStart{{}, false, false, folder.string()})
                  .status,
              1);
    const CliRun history = run_cli({"history", "vexora-lab.cn", "--format", "tsv"}, in_data);
    const std::vector<std::vector<std::string>> rows = tsv_rows(history.out);
    // The entry of the apply, the creations of d and a, the refused c, and the disabling of d.
    // Nothing is recorded for z, for which no request was sent.
    ASSERT_EQ(rows.size(), 5u) << history.out;
    // Newest first: the disabling of the record created before the refusal (which the file holds
    // disabled), the refused change, the two created before it, and the apply itself, which failed
    // and names its snapshot.
    EXPECT_EQ(rows[0][1], "done");
    EXPECT_EQ(rows[0][3], "disable");
    EXPECT_EQ(rows[0][6], "d");
    EXPECT_EQ(rows[1][1], "failed");
    EXPECT_EQ(rows[1][9], "记录值错误");
    EXPECT_EQ(rows[2][1], "done");
    EXPECT_EQ(rows[2][3], "create");
    // The apply's entry is the oldest row, so it is placed before its changes, yet it carries the
    // result and the message of the refusal that came later.
    EXPECT_EQ(rows[4][3], "import");
    EXPECT_EQ(rows[4][1], "failed");
    EXPECT_EQ(rows[4][9], "记录值错误");
    EXPECT_NE(rows[4][10].find("vexora-lab.cn-"), std::string::npos) << history.out;
}

// An apply undone after a colleague changed one of its records and disabled another: both are
// conflicts, left alone; the third record it created goes; nothing else of the zone changes.
TEST_F(SandboxApply, AnUndoInvertsTheEntryAndLeavesWhatWasChangedSinceAsConflicts) {
    ScratchFolder data;
    const Environment in_data = data_home(data.path().string());
    std::ofstream(folder / "lab.zone") << "$ORIGIN vexora-lab.cn.\n"
                                          "u1 600 IN A 192.0.2.51\n"
                                          "u2 600 IN A 192.0.2.52\n"
                                          "u3 600 IN A 192.0.2.53\n";
    // Opening the file for writing replaced the fixture's text, so this apply holds three plain
    // records, none of them refused, and ends with 0. Without --prune, the zone's own records
    // stay.
    ASSERT_EQ(run({"apply", "vexora-lab.cn", "lab.zone", "--yes"}, in_data, CliStart{{}, false, false, folder.string()})
                  .status,
              0);
    // Taken after the apply and before the colleague's changes: the expected list at the end is
    // made from this one.
    const std::vector<std::vector<std::string>> before = records("vexora-lab.cn");
    // The colleague, from another machine (no journal of ours).
    ASSERT_EQ(run({"modify-record", "vexora-lab.cn", record_id("vexora-lab.cn", "u1", "A"), "u1", "A", "默认",
                   "192.0.2.61", "0", "600"})
                  .status,
              0);
    ASSERT_EQ(run({"disable", "vexora-lab.cn", record_id("vexora-lab.cn", "u2", "A")}).status, 0);

    const std::vector<std::vector<std::string>> history =
        tsv_rows(run_cli({"history", "vexora-lab.cn", "--format", "tsv"}, in_data).out);
    // The import and its three creations. The colleague's two changes are not among them, because
    // those runs were not given this data home.
    ASSERT_EQ(history.size(), 4u);
    const std::vector<std::string> &import = history.back();
    EXPECT_EQ(import[3], "import");
    EXPECT_EQ(import[12], "yes");
    EXPECT_TRUE(std::filesystem::path(import[10]).is_absolute()) << import[10];
    EXPECT_EQ(history[0][12], "no"); // a change of the apply goes with it

    // Another account's journal is not this one's to undo.
    Environment other = in_data;
    // Only the account differs; the journal and the entry's id are the right ones. The refusal has
    // status 2, as for a wrong request.
    other["VEXORA_ACCOUNT"] = "someone@else.example";
    CliRun undo = run({"undo", import[11], "--yes"}, other);
    EXPECT_EQ(undo.status, 2);
    EXPECT_NE(undo.err.find("another account's"), std::string::npos) << undo.err;

    undo = run({"undo", import[11], "--yes"}, in_data, CliStart{{}, false, false, folder.string()});
    ASSERT_EQ(undo.status, 0) << undo.err;
    EXPECT_NE(undo.out.find("! conflict, changed since: now u1 A 默认 192.0.2.61 (TTL 600); undo makes it none"),
              std::string::npos)
        << undo.out;
    EXPECT_NE(
        undo.out.find("! conflict, changed since: now u2 A 默认 192.0.2.52 (TTL 600, disabled); undo makes it none"),
        std::string::npos)
        << undo.out;
    // Only u3 is still as the apply made it, so one removal is left. u1 has another value and u2
    // another status, and these two make up the conflicts counted below.
    EXPECT_NE(undo.out.find("0 to create, 0 to modify, 1 to remove"), std::string::npos) << undo.out;
    EXPECT_NE(undo.out.find("2 conflict(s) not sent"), std::string::npos) << undo.out;
    // Starts from the list before the colleague's changes and puts in what should differ: the new
    // value for u1, the disabled status for u2 and no u3. Ids and order are kept, so a record
    // removed and made again would fail the comparison.
    std::vector<std::vector<std::string>> expected;
    for (const std::vector<std::string> &row : before)
        if (row[2] == "u1")
            expected.push_back({row[0], row[1], row[2], "192.0.2.61", row[4], row[5], row[6], row[7]});
        else if (row[2] == "u2")
            expected.push_back({row[0], row[1], row[2], row[3], row[4], row[5], row[6], "禁用"});
        else if (row[2] != "u3")
            expected.push_back(row);
    EXPECT_EQ(records("vexora-lab.cn"), expected);
}

// The service takes host names in A-label form: a snapshot of a zone that holds one restores it, and
// a host typed as a U-label goes out as its A-label.
// What the service would refuse keeps the whole file from being sent; so does a --prune that
// empties the zone, unless --force-prune says it is meant.
TEST_F(SandboxApply, SendsNothingWhileThePlanHoldsErrorsOrRemovesTooMuch) {
    std::ofstream(folder / "lab.zone") << "$ORIGIN vexora-lab.cn.\n"
                                          "a 600 IN A 192.0.2.31\n"
                                          "@ 600 IN MX 0 .\n"
                                          "b 1 IN A 192.0.2.32\n";
    CliRun result = apply({"--yes"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("vexora-cli: lab.zone:3: MX 0 (a null MX"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("vexora-cli: lab.zone:4: TTL 1: "), std::string::npos) << result.err;
    EXPECT_TRUE(result.err.ends_with("nothing changed\n")) << result.err;
    EXPECT_EQ(record_id("vexora-lab.cn", "a", "A"), "");
    EXPECT_EQ(snapshots(), 0u);
    const CliRun plan = run({"plan", "vexora-lab.cn", (folder / "lab.zone").string(), "--exit-code"});
    // Errors in the file come before pending changes: status 2, not the 4 that --exit-code gives
    // for a plan that could be applied.
    EXPECT_EQ(plan.status, 2);
    // A NUL byte, which ldns would drop from the name: a line error, and nothing sent.
    std::ofstream(folder / "lab.zone") << "$ORIGIN vexora-lab.cn.\na 600 IN A 192.0.2.31\ne" + std::string(1, '\0') +
                                              "x 600 IN A 192.0.2.32\n";
    // The NUL was added as a std::string of one byte, since a plain literal would end at it. Had
    // the byte been dropped, the name would read as the ordinary host "ex" and the line would
    // pass.
    result = apply({"--yes"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("vexora-cli: lab.zone:3: a NUL byte"), std::string::npos) << result.err;
    EXPECT_EQ(record_id("vexora-lab.cn", "a", "A"), "");

    std::ofstream(folder / "lab.zone") << "$ORIGIN vexora-lab.cn.\n";
    // A file with only its $ORIGIN line asks for no records, so --prune would remove all the zone
    // holds. The answer --yes is not enough for that.
    result = apply({"--yes", "--prune"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.out.find("apply stops here: it removes every record the zone holds (--force-prune"),
              std::string::npos)
        << result.out;
    EXPECT_NE(record_id("vexora-lab.cn", "test", "A"), "");
    // The same command with --force-prune added is the counterpart: it shows that the option, and
    // nothing else in the file, was what held the removal back.
    result = apply({"--yes", "--prune", "--force-prune"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(record_id("vexora-lab.cn", "test", "A"), "");
}

TEST_F(SandboxApply, InternationalHostsAreSentAsTheServiceTakesThem) {
    ASSERT_EQ(run({"add-record", "vexora-lab.cn", "xn--czrs0t", "A", "默认", "192.0.2.40"}).status, 0);
    const CliRun exported = run({"export", "vexora-lab.cn"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The export is used as the zone file of a later apply, which is what restoring from a
    // snapshot does.
    std::ofstream(folder / "before.zone") << exported.out;
    std::ofstream(folder / "typed.zone") << "$ORIGIN vexora-lab.cn.\n邮件 600 IN A 192.0.2.41\n";
    // Has to follow the export, so that before.zone holds a record the zone lacks. Otherwise the
    // first apply would have nothing to create.
    ASSERT_EQ(run({"remove-record", "vexora-lab.cn", record_id("vexora-lab.cn", "xn--czrs0t", "A")}).status, 0);

    // The files are applied one after the other without --prune, so the second, which holds one
    // record, leaves what the first restored. Both hosts can be looked for afterwards.
    for (const char *file : {"before.zone", "typed.zone"}) {
        SCOPED_TRACE(file);
        const CliRun applied =
            run({"apply", "vexora-lab.cn", file, "--yes"}, {}, CliStart{{}, false, false, folder.string()});
        EXPECT_EQ(applied.status, 0) << applied.out << applied.err;
    }
    EXPECT_NE(record_id("vexora-lab.cn", "xn--czrs0t", "A"), "");
    EXPECT_NE(record_id("vexora-lab.cn", "xn--5nq051n", "A"), "");
}

TEST_F(SandboxCli, ServedTellsWhatTheNameServersAnswerApartFromTheList) {
    // A second sandbox answers the demo zones as they were, this one as they are now.
    const SandboxProcess unchanged({"--dns-port", "0"});
    // Both servers are asked in one run, and the second alone is kept by itself because the
    // differences below are expected to name it.
    const std::string both = name_server(sandbox) + "," + name_server(unchanged), other = name_server(unchanged);
    const Environment servers{{"VEXORA_DNS_SERVERS", both}};
    CliRun result = run({"served", "vexora-demo.com"}, servers);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");

    // The value holds one backslash. The output further down shows it doubled, as text in a zone
    // file is escaped.
    ASSERT_EQ(run({"add-record", "vexora-demo.com", "news", "TXT", "默认", "new \\ text"}).status, 0);
    ASSERT_EQ(run({"add-record", "vexora-demo.com", "news", "MX", "默认", "mx9.vexora-demo.com.", "--mx", "7"}).status,
              0);
    const std::string mx2 = record_id("vexora-demo.com", "mx2", "A");
    ASSERT_FALSE(mx2.empty());
    ASSERT_EQ(run({"remove-record", "vexora-demo.com", mx2}).status, 0);
    result = run({"served", "vexora-demo.com"}, servers);
    EXPECT_EQ(result.status, 1);
    // These lines name only the unchanged sandbox, since the fixture's own one already answers the
    // new records. The minus sign marks what is listed but not answered.
    EXPECT_EQ(result.out, "- news MX 7 mx9.vexora-demo.com. (listed; " + other + " does not answer it)\n" +
                              "- news TXT new \\\\ text (listed; " + other + " does not answer it)\n");
    // A name of its own is asked for every type: what only a name server still holds shows too.
    result = run({"served", "MX2.vexora-demo.com"}, servers);
    EXPECT_EQ(result.status, 1);
    // The first 22 characters end with the opening bracket after the address. What follows up to
    // the server's name is left open, and the next check looks for the end of the line.
    EXPECT_EQ(result.out.substr(0, 22), "+ mx2 A 203.0.113.26 (");
    EXPECT_NE(result.out.find(" (" + other + " answers it; not listed)\n"), std::string::npos) << result.out;
    // With the current sandbox as the only server there is nothing to tell: it has dropped mx2, as
    // the list has.
    EXPECT_EQ(run({"served", "mx2.vexora-demo.com"}, {{"VEXORA_DNS_SERVERS", name_server(sandbox)}}).out, "");

    // The Chinese domain by its U-label; a paused one, which the name server refuses.
    EXPECT_EQ(run({"served", "www.示例商店.中国"}, servers).status, 0);
    result = run({"served", "vexora-lab.cn"}, {{"VEXORA_DNS_SERVERS", name_server(sandbox)}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "vexora-cli: warning: vexora-lab.cn is paused (暂停): its records may not be served\n");
    EXPECT_NE(result.out.find("! @ NS (" + name_server(sandbox) + ": answered REFUSED)\n"), std::string::npos)
        << result.out;
    // A setting that is no server address, or has a port that is no number, is status 2. The
    // unknown domain after this loop is status 1.
    for (const auto &[setting, status] : std::vector<std::pair<std::string, int>>{{"none", 2}, {"127.0.0.1:x", 2}}) {
        result = run({"served", "vexora-demo.com"}, {{"VEXORA_DNS_SERVERS", setting}});
        EXPECT_EQ(result.status, status) << setting;
    }
    EXPECT_EQ(run({"served", "vexora-demo.org"}, servers).status, 1);
}

TEST_F(SandboxCli, ServedAsksASilentServerOnceAndTheOthersAll) {
    // A datagram socket nobody reads: a question to it waits the whole question limit.
    uint16_t port = 0;
    // The socket stays bound and open for the whole run. On a closed port the system could report
    // at once that nobody listens, and the client would not have to wait.
    const int silent = loopback_socket(SOCK_DGRAM, port);
    ASSERT_GE(silent, 0);
    const std::string quiet = "127.0.0.1:" + std::to_string(port);
    const auto start = std::chrono::steady_clock::now();
    const CliRun result =
        run({"served", "vexora-demo.com"}, {{"VEXORA_DNS_SERVERS", quiet + "," + name_server(sandbox)}});
    const auto took = std::chrono::steady_clock::now() - start;
    close_socket(silent);
    EXPECT_EQ(result.status, 1);
    // One line for each name and type of the zone, all of them the silent server's.
    std::istringstream lines(result.out);
    std::vector<std::string> ends;
    // Cuts the name and type out of each line and keeps its sign and the reason: "! @ NS (…: no
    // answer)" becomes "!  (…: no answer)", with two blanks. The lines can then be compared
    // without knowing the zone.
    for (std::string line; std::getline(lines, line);)
        ends.push_back(line.substr(0, 2) + line.substr(line.find(" (")));
    // Enough lines to show the effect of asking only once: with a single line, the loop below
    // would have nothing to compare.
    ASSERT_GT(ends.size(), 4u) << result.out;
    EXPECT_EQ(ends.front(), "!  (" + quiet + ": no answer)");
    // After the first line, every other one has to say that the server was not asked. A line about
    // the second server, which does answer, would fail here as well.
    for (size_t i = 1; i < ends.size(); ++i)
        EXPECT_EQ(ends[i], "!  (" + quiet + ": not asked after no answer)") << result.out;
    // One question limit (3 s) and the sandbox's answers; each of those lines used to wait it too.
    EXPECT_LT(took, std::chrono::seconds(10)) << ends.size() << " lines";
}

TEST_F(SandboxCli, ServedTakesTheReferralOfADelegationAsItsAnswer) {
    // The name server refers lab's questions to lab's servers: their NS records in the authority
    // section, the address of the one inside lab in the additional one.
    for (const std::vector<std::string> &record : {std::vector<std::string>{"lab", "NS", "ns1.lab.vexora-demo.com."},
                                                   {"lab", "NS", "ns.elsewhere.example."},
                                                   {"ns1.lab", "A", "192.0.2.53"},
                                                   {"ns1.lab", "AAAA", "2001:db8::53"}})
        ASSERT_EQ(run({"add-record", "vexora-demo.com", record[0], record[1], "默认", record[2]}).status, 0);
    const Environment servers{{"VEXORA_DNS_SERVERS", name_server(sandbox)}};
    // The zone itself, the delegated name and a name below the delegation: the three places where
    // the listed records come back as a referral and not as a plain answer. No output means that
    // none is reported as missing.
    for (const char *name : {"vexora-demo.com", "lab.vexora-demo.com", "ns1.lab.vexora-demo.com"}) {
        SCOPED_TRACE(name);
        const CliRun result = run({"served", name}, servers);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// The credentials file is read on POSIX systems only.
#ifndef _WIN32
TEST_F(SandboxCli, ACredentialsFileServesRunsWithoutTheUsersEnvironment) {
    const ScratchFolder home;
    const std::filesystem::path folder = home.path() / ".config" / "vexora", file = folder / "credentials";
    std::filesystem::create_directories(folder);
    // The mode is set after writing, and on every call: opening an existing file keeps the mode it
    // had, so a case could otherwise inherit the one before it.
    const auto write = [&](const std::filesystem::path &path, const std::string &text, std::filesystem::perms mode) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        std::filesystem::permissions(path, mode);
    };
    const auto owner_only = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    // What certbot.timer hands a hook: no account, no password.
    const Environment clean{{"VEXORA_API_BASE_ADDRESS", sandbox.base_url()},
                            {"VEXORA_CA_BUNDLE", TestPki::shared().ca_file()},
                            {"HOME", home.path().string()}};
    // Also covers a comment line and a line that ends in CRLF: the carriage return must not become
    // part of the account.
    const std::string good = "# renewals\naccount=" + sandbox.account() + "\r\npassword=" + sandbox.password() + "\n";
    write(file, good, owner_only);
    CliRun result = run_cli({"domains"}, clean);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\tvexora-demo.com\t"), std::string::npos);

    struct Case {
        std::string text;
        std::filesystem::perms mode;
        std::string error; // the part of the message after the file's name
    };
    const std::string path = file.string();
    // Each case has one thing wrong, and the good text is reused where the mode or the size is
    // meant. Read permission for the group turns 0600 into 0640, for others into 0604. In the last
    // case the added signs form a comment line, so only the size can be refused.
    const std::vector<Case> refused = {
        {good, owner_only | std::filesystem::perms::group_read,
         " can be read or changed by other users (mode 0640): chmod 600 " + path},
        {good, owner_only | std::filesystem::perms::others_read,
         " can be read or changed by other users (mode 0604): chmod 600 " + path},
        {"account=" + sandbox.account() + "\npasword=" + sandbox.password() + "\n", owner_only,
         ":2: not account=…, password=…, api=…, ca_bundle=… or dns_servers=…"},
        {"account=" + sandbox.account() + "\n", owner_only, " needs an account= and a password= line"},
        {good + std::string(5000, '#'), owner_only, " is bigger than 4096 bytes"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.error);
        write(file, c.text, c.mode);
        result = run_cli({"domains"}, clean);
        EXPECT_EQ(result.status, 2);
        // The whole message is compared, and then searched for the password: a misspelled key in
        // front of it must not bring the line's content into the output.
        EXPECT_EQ(result.err, "vexora-cli: " + path + c.error + "\n");
        EXPECT_EQ(result.err.find(sandbox.password()), std::string::npos);
    }
    // Something that is no file is refused at once, a FIFO nobody writes too.
    std::filesystem::remove(file);
    // The regular file had to be removed first, because mkfifo fails on a name that exists.
    // Opening a FIFO for reading waits for a writer, so a client that opened it plainly would hang
    // here.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    result = run_cli({"domains"}, clean);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "vexora-cli: " + path + " is no regular file\n");
    std::filesystem::remove(file);

    // XDG_CONFIG_HOME comes first; the environment's credentials leave any file unread.
    const ScratchFolder config;
    std::filesystem::create_directories(config.path() / "vexora");
    write(config.path() / "vexora" / "credentials", good, owner_only);
    // The file under HOME is made unusable on purpose. The next run succeeds only if the one under
    // XDG_CONFIG_HOME is read, and the run after it only if no file is.
    write(file, "broken", owner_only);
    Environment xdg = clean;
    xdg["XDG_CONFIG_HOME"] = config.path().string();
    EXPECT_EQ(run_cli({"domains"}, xdg).status, 0);
    Environment given = clean;
    given["VEXORA_ACCOUNT"] = sandbox.account();
    given["VEXORA_PASSWORD"] = sandbox.password();
    EXPECT_EQ(run_cli({"domains"}, given).status, 0);
    // With a password but no account in the environment, the client does not fall back on the
    // file. It ends with status 2 and names the variable that is missing.
    given.erase("VEXORA_ACCOUNT");
    result = run_cli({"domains"}, given);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("set VEXORA_ACCOUNT"), std::string::npos) << result.err;

    // A timer's run with nothing but HOME: the file gives the address, the CA and the name servers
    // too, and VEXORA_CREDENTIALS_FILE picks one file of several (one per account); the
    // environment's settings win over the file's.
    const Environment bare{{"HOME", home.path().string()}};
    const std::string settings = good + "api=" + sandbox.base_url() + "\nca_bundle=" + TestPki::shared().ca_file() +
                                 "\ndns_servers=" + name_server(sandbox) + "\n";
    const std::filesystem::path second = config.path() / "second-account";
    write(second, settings, owner_only);
    Environment named = bare;
    named["VEXORA_CREDENTIALS_FILE"] = second.string();
    result = run_cli({"served", "vexora-demo.com"}, named);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // The file still holds the sandbox's working address, so a failure to connect proves that the
    // environment's address was used. Status 3 sets it apart from the wrong settings, which give
    // 2.
    named["VEXORA_API_BASE_ADDRESS"] = "https://127.0.0.1:1/";
    result = run_cli({"domains"}, named);
    EXPECT_EQ(result.status, 3) << result.err;
    named["VEXORA_CREDENTIALS_FILE"] = (config.path() / "missing").string();
    result = run_cli({"domains"}, named);
    EXPECT_EQ(result.status, 2);
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // system's reason open. A file named in the environment but missing is an error, even with
    // other files around.
    EXPECT_EQ(result.err.rfind("vexora-cli: VEXORA_CREDENTIALS_FILE: " + (config.path() / "missing").string(), 0), 0)
        << result.err;

    // The file's name comes from the environment: shown escaped.
    const std::filesystem::path odd = config.path() / "a\x1b[2Jb";
    std::filesystem::create_directories(odd / "vexora");
    // Readable by others, so that the client refuses the file and prints its path. With a good
    // file the name would not appear at all.
    write(odd / "vexora" / "credentials", good, owner_only | std::filesystem::perms::others_read);
    xdg["XDG_CONFIG_HOME"] = odd.string();
    result = run_cli({"domains"}, xdg);
    EXPECT_EQ(result.status, 2);
    // The raw escape byte must be absent and its four-character form present: either check alone
    // would pass for a message that leaves out the name or shows it twice.
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("a\\x1b[2Jb/vexora/credentials can be read"), std::string::npos) << result.err;
}
#endif

TEST_F(SandboxCli, ExportOfTheChineseDomain) {
    const CliRun result = run({"export", "示例商店.中国"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string out = result.out;
    const std::string before_serial = "hostmaster.xn--fsqp3lp2iix1a.xn--fiqs8s. ";
    const size_t serial = out.find(before_serial);
    ASSERT_NE(serial, std::string::npos);
    const size_t start = serial + before_serial.size();
    // Replaces the text from the serial's start to the next blank with a fixed word, as the serial
    // depends on the time of the export. Everything else can then be compared exactly.
    out.replace(start, out.find(' ', start) - start, "SERIAL");
    // Text outside ASCII is written as one decimal escape for each UTF-8 byte: \230\172\162 are
    // the bytes E6 AC A2, the first character of the text. The blank between the words stays as it
    // is. Records on a line other than the default carry it in a comment before the record.
    EXPECT_EQ(out, "$ORIGIN xn--fsqp3lp2iix1a.xn--fiqs8s. ; 示例商店.中国\n"
                   "; The service lists no SOA record: this one is synthetic, made for name servers to load the\n"
                   "; file (primary: the first NS record of @; serial: the time of the export).\n"
                   "@ 600 IN SOA ns1.vexora.example. hostmaster.xn--fsqp3lp2iix1a.xn--fiqs8s. SERIAL 3600 600 1209600 "
                   "600\n"
                   "@ 86400 IN NS ns1.vexora.example.\n"
                   "@ 600 IN TXT \"\\230\\172\\162\\232\\191\\142 \\229\\133\\137\\228\\184\\180 "
                   "\\231\\164\\186\\228\\190\\139\\229\\149\\134\\229\\186\\151\"\n"
                   ";vexora line=国外 : www 600 IN A 192.0.2.80\n"
                   ";vexora line=移动 : www 600 IN A 198.51.100.80\n"
                   "@ 600 IN A 203.0.113.80\n"
                   "@ 86400 IN NS ns2.vexora.example.\n");
}

// batch: every change checked against the list before any is sent, then one result line each,
// journaled as an apply's changes are, stopping at the first the service refuses.
TEST_F(SandboxCli, BatchChecksEveryChangeFirstThenSendsThemInOrder) {
    ScratchFolder data;
    const Environment in_data = data_home(data.path().string());
    // The changes go to the client's input, one JSON object in a line, and options follow the
    // domain. Every run uses the same journal, so the history at the end covers all of them.
    const auto batch = [&](const std::string &lines, const std::vector<std::string> &options = {}) {
        std::vector<std::string> arguments = {"batch", "vexora-demo.com"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return run(arguments, in_data, CliStart{lines, false, false, {}});
    };
    const std::string mx1 = record_id("vexora-demo.com", "mx1", "A"),
                      ipv6 = record_id("vexora-demo.com", "ipv6", "AAAA");
    const std::string create =
        R"({"action": "create", "host": "b1", "type": "a", "line": "默认", "value": "192.0.2.1"})";

    CliRun result = batch(create +
                          "\n"
                          R"({"action": "create", "host": "www", "type": "A", "line": "默认", "value": "192.0.2.4"})"
                          "\n[1, 2]\n\n"
                          R"({"action": "create", "host": "old", "type": "A", "line": "默认", "value": "192.0.2.44"})"
                          "\n"
                          R"({"action": "modify", "id": ")" +
                          mx1 +
                          R"(", "host": "mx1", "type": "A", "line": "默认", "value": "192.0.2.9", "mx": 0, "ttl": 1})"
                          "\n"
                          R"({"action": "remove", "id": "999"})"
                          "\n"
                          R"({"action": "remove", "id": ")" +
                          ipv6 + "\", \"ttl\": 600}\n" +
                          R"({"action": "create", "host": "t", "type": "TXT", "line": "默认", "value": "a\tb"})"
                          "\n");
    EXPECT_EQ(result.status, 2);
    // Each refused line with its reason, in the order of the lines.
    const std::vector<std::pair<int, std::string>> refused = {{2, "CNAME"},
                                                              {3, "not a JSON object"},
                                                              {5, "记录重复或者和 CNAME 记录冲突"},
                                                              {6, "TTL 1"},
                                                              {7, "no record of id 999"},
                                                              {8, "remove takes no \\\"ttl\\\""},
                                                              {9, "TXT data holding U+0009"}};
    std::istringstream said(result.out);
    // Reads one output line for each expected refusal, so a missing or misplaced one shows up in
    // the line where it happens. The quotes around ttl are expected with backslashes, since the
    // reason stands inside a JSON string.
    for (const auto &[line, reason] : refused) {
        std::string text;
        std::getline(said, text);
        EXPECT_TRUE(text.starts_with("{\"line\": " + std::to_string(line) + ", \"error\": ")) << text;
        EXPECT_NE(text.find(reason), std::string::npos) << text;
    }
    // Nothing may follow the seventh line, in particular no result for the good first line.
    EXPECT_TRUE(said.peek() == EOF) << result.out;
    EXPECT_EQ(result.err, "vexora-cli: 7 change(s) refused: nothing sent\n");
    EXPECT_EQ(record_id("vexora-demo.com", "b1", "A"), "");
    // With --check, a batch that would be accepted ends with 0, and the look at the list after it
    // shows that nothing was sent.
    EXPECT_EQ(batch(create + "\n", {"--check"}).status, 0);
    EXPECT_EQ(record_id("vexora-demo.com", "b1", "A"), "");

    // The service refuses a CNAME to a name of one label, which the check lets through: the batch
    // stops there.
    result = batch(create +
                   "\n"
                   R"({"action": "remove", "id": ")" +
                   ipv6 + "\"}\n" +
                   R"({"action": "create", "host": "t", "type": "CNAME", "line": "默认", "value": "localhost"})"
                   "\n" +
                   R"({"action": "create", "host": "b2", "type": "A", "line": "默认", "value": "192.0.2.2"})"
                   "\n");
    EXPECT_EQ(result.status, 1);
    // The id is known only after the run, so it is read from the list and put into the expected
    // output. Only a create has an id in its result.
    const std::string b1 = record_id("vexora-demo.com", "b1", "A");
    EXPECT_EQ(result.out, "{\"line\": 1, \"result\": \"done\", \"message\": \"添加记录成功\", \"id\": \"" + b1 +
                              "\"}\n"
                              "{\"line\": 2, \"result\": \"done\", \"message\": \"删除记录成功\"}\n"
                              "{\"line\": 3, \"result\": \"failed\", \"message\": \"记录值错误\"}\n");
    // The two are the refused CNAME and the b2 after it. No result line is printed for b2, as it
    // was not sent.
    EXPECT_EQ(result.err, "stopped at: 记录值错误\nnot done: 2 changes\n");
    EXPECT_EQ(record_id("vexora-demo.com", "ipv6", "AAAA"), "");
    EXPECT_EQ(record_id("vexora-demo.com", "b2", "A"), "");

    // One entry for the batch, and one for each request within it, the refused one included.
    const std::vector<std::vector<std::string>> rows =
        tsv_rows(run_cli({"history", "vexora-demo.com", "--format", "tsv"}, in_data).out);
    // The batch and its three requests. The batch refused by the check and the one run with
    // --check left no entry, as neither sent anything.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][1] + " " + rows[0][3], "failed create");
    // The removal was given an id only, yet its entry has the host and the value: they come from
    // the record as it was listed.
    EXPECT_EQ(rows[1][3] + " " + rows[1][6] + " " + rows[1][8], "remove ipv6 2001:db8:85a3::8a2e:370:7334");
    EXPECT_EQ(rows[2][3] + " " + rows[2][6], "create b1");
    EXPECT_EQ(rows[3][1] + " " + rows[3][3], "failed batch");
}

} // namespace
} // namespace vexora::test
