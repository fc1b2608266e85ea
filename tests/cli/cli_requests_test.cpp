// The change commands send the client's requests and report the client's messages.

#include "address_sanitizer.h"
#include "cli/cli_arguments.h"
#include "cli_fixture.h"
#include "refused_port.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace vexora::test {
namespace {

// Runs the real vexora-cli binary against a scripted local HTTPS server and checks its exit
// status, both output streams and the requests the server recorded. A test scripts replies with
// answer(), or replaces the whole handler with server.script(), then starts the program and reads
// the server's log. Replies must be scripted before the run that needs them, and the log grows
// until clear_requests(), so tests that count requests over several runs clear it between them.
// The statuses expected throughout are 0 for success, 1 for a refusal or a declined question, 2
// for a usage or setting error and 3 for a missing reply.
const std::string line_default = "%E9%BB%98%E8%AE%A4"; // 默认
// Each character is three UTF-8 bytes, and each byte is percent-encoded with capital hex digits.
// Bodies are compared as plain text, so a program that wrote %e7 for %E7 would fail here.
const std::string line_telecom = "%E7%94%B5%E4%BF%A1"; // 电信

// One command line and the single change it must cause. The method serves twice, as the path to
// script and as the path expected, and body_after_common is appended to common_body, so the order
// of the form fields is checked as well as their values.
struct ChangeCase {
    std::vector<std::string> arguments;
    std::string method;
    std::string body_after_common;
    std::string success_text;
    // True raises the expected request count from one to two. Rows that leave it out get false
    // from this initializer.
    bool listed_first = false; // the record list first, for the journal's record as it was
};

// Record 7 of domain 42, as the commands that change it find it listed.
const std::string record_7 = record_list_reply({{"7", "www", "默认", "A", "600", "192.0.2.1", "0", "1"}});

// Each row runs in a fresh process against a cleared log, so a row depends on no other. The
// comparison is exact on both streams: one line of success text and nothing on standard error.
TEST_F(ScriptedCli, ChangeCommandsSendTheClientsRequestsAndPrintTheSuccessText) {
    // The values show the form encoding at work: "-v=spf1 -all" becomes -v%3Dspf1+-all, with "="
    // escaped, the blank turned into "+" and the hyphens kept. The "--" before it is what lets a
    // value start with a hyphen. Empty MX and TTL arguments of modify-record go out as empty
    // fields, whereas add-record without the options fills in mx=0 or 1 and ttl=600.
    const std::vector<ChangeCase> cases = {
        {{"add-domain", "example.org"}, "Domain.Create", "&domain=example.org", "添加域名成功"},
        {{"add-record", "42", "www", "A", "默认", "192.0.2.1"},
         "Record.Create",
         "&domain_id=42&sub_domain=www&record_type=A&record_line=" + line_default + "&value=192.0.2.1&mx=0&ttl=600",
         "添加记录成功"},
        // The add dialog puts 1 into the MX box once MX is chosen.
        {{"add-record", "42", "@", "MX", "电信", "mail.example.org."},
         "Record.Create",
         "&domain_id=42&sub_domain=%40&record_type=MX&record_line=" + line_telecom +
             "&value=mail.example.org.&mx=1&ttl=600",
         "添加记录成功"},
        // Types in any case, sent as the dialog's capitals; lowercase mx takes MX's default too.
        {{"add-record", "42", "@", "mx", "默认", "mail.example.org."},
         "Record.Create",
         "&domain_id=42&sub_domain=%40&record_type=MX&record_line=" + line_default +
             "&value=mail.example.org.&mx=1&ttl=600",
         "添加记录成功"},
        {{"add-record", "--ttl", "60", "--mx=5", "42", "www", "TXT", "默认", "--", "-v=spf1 -all"},
         "Record.Create",
         "&domain_id=42&sub_domain=www&record_type=TXT&record_line=" + line_default +
             "&value=-v%3Dspf1+-all&mx=5&ttl=60",
         "添加记录成功"},
        // Quotes, blanks and backslashes (before a quote, and at the end) reach the program as typed
        // (on Windows through the one command line it splits).
        {{"add-record", "42", "www", "TXT", "默认", "\"q\" a\\\"b c:\\dir\\"},
         "Record.Create",
         "&domain_id=42&sub_domain=www&record_type=TXT&record_line=" + line_default +
             "&value=%22q%22+a%5C%22b+c%3A%5Cdir%5C&mx=0&ttl=600",
         "添加记录成功"},
        {{"modify-record", "42", "7", "www", "cname", "默认", "a.example.", "", ""},
         "Record.Modify",
         "&domain_id=42&record_id=7&sub_domain=www&record_type=CNAME&record_line=" + line_default +
             "&value=a.example.&mx=&ttl=",
         "修改记录成功",
         true},
        {{"remove-record", "42", "7"}, "Record.Remove", "&domain_id=42&record_id=7", "删除记录成功", true},
        {{"enable", "42", "7"}, "Record.Status", "&domain_id=42&record_id=7&status=enable", "设置状态成功", true},
        {{"disable", "42", "7"}, "Record.Status", "&domain_id=42&record_id=7&status=disable", "设置状态成功", true},
    };
    // Scripted once for the whole loop: the fixture repeats the last body, so each row that lists
    // first gets the same record 7.
    answer("Record.List", {record_7});
    for (const ChangeCase &c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.body_after_common);
        // Without this the log would still hold the earlier rows' requests and the exact counts
        // below would fail from the second row on.
        server.clear_requests();
        // Scripting a method again also sets its turn back to 0, which matters for methods that
        // several rows share, such as Record.Create.
        answer(c.method, {code_reply("1")});
        const CliRun result = run(c.arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.success_text + "\n");
        EXPECT_EQ(result.err, "");
        const std::vector<RawRequest> requests = server.requests();
        // An assertion that returns on failure, because the lines below index the vector; the rows
        // after a failing one are then not run.
        ASSERT_EQ(requests.size(), c.listed_first ? 2u : 1u);
        if (c.listed_first) {
            // The list is asked for the whole domain, with no record id: the program picks the
            // record out of the reply itself.
            EXPECT_EQ(requests[0].body, common_body + "&domain_id=42");
        }
        // The change is the last request in both shapes, alone or after the list, so back() finds
        // it without a case distinction.
        EXPECT_EQ(requests.back().method, "POST");
        EXPECT_EQ(requests.back().path, "/" + c.method);
        EXPECT_EQ(requests.back().body, common_body + c.body_after_common);
    }
}

// One command, the reply its method gets, and the exact outcome. The method need not be the
// command's own: remove-record with Record.List scripts the lookup that comes before the change.
struct MessageCase {
    std::vector<std::string> arguments;
    std::string method;
    std::string reply; // empty: no reply at all
    int status;
    std::string err;
};

// Status 1 means the service answered and refused; status 3 means no reply came. For a change that
// was sent, the text also says that it may have been carried out, while a failed read reports only
// the lost connection.
TEST_F(ScriptedCli, RefusalsAndMissingRepliesGoToStandardErrorWithTheirExitStatus) {
    // Lets the commands that look the record up first get as far as their own method, which is the
    // one a row puts to the test.
    answer("Record.List", {record_7});
    // The order of the rows matters, because a script stays in force until the same method is
    // scripted again. The remove-record and enable rows that need record 7 listed must stand
    // before the first row that scripts Record.List itself; from there on the list is silent or
    // refused.
    const std::vector<MessageCase> cases = {
        {{"remove-record", "42", "7"}, "Record.Remove", code_reply("-1"), 1, "账号验证失败\n"},
        {{"remove-record", "42", "7"}, "Record.Remove", code_reply("7"), 1, "记录不存在\n"},
        {{"add-record", "42", "www", "A", "默认", "192.0.2.1"},
         "Record.Create",
         code_reply("13"),
         1,
         "记录重复或者和 CNAME 记录冲突\n"},
        {{"add-record", "42", "www", "A", "默认", "192.0.2.1"}, "Record.Create", code_reply("01"), 1, "未知错误\n"},
        {{"add-domain", "example.org"}, "Domain.Create", code_reply("6"), 1, "未知错误\n"},
        // Read, then closed without a word: the change may have been made.
        {{"add-record", "42", "www", "A", "默认", "192.0.2.1"},
         "Record.Create",
         "",
         3,
         "结果未知\n请求已发出，但未收到回复，操作可能已经执行（与服务器的连接中断）\n"},
        {{"enable", "42", "7"},
         "Record.Status",
         "",
         3,
         "结果未知\n请求已发出，但未收到回复，操作可能已经执行（与服务器的连接中断）\n"},
        {{"domains"}, "Domain.List", "", 3, "登陆失败\n与服务器的连接中断\n"},
        {{"domains"}, "Domain.List", code_reply("-1"), 1, "账号验证失败\n"},
        // Another refusal of the login gets its code's message, as in the windows.
        {{"domains"}, "Domain.List", code_reply("6"), 1, "未知错误\n"},
        {{"records", "example.com"}, "Domain.List", code_reply("6"), 1, "未知错误\n"},
        // A change that journals the record as it was sends nothing without the list.
        {{"remove-record", "42", "7"}, "Record.List", "", 3, "连接服务器失败\n与服务器的连接中断\n"},
        {{"records", "42"}, "Record.List", "", 3, "连接服务器失败\n与服务器的连接中断\n"},
        {{"records", "42"}, "Record.List", code_reply("-1"), 1, "获取记录列表失败\n"},
        {{"records", "42"}, "Record.List", code_reply("6"), 1, "获取记录列表失败\n"},
        // A name to resolve, and no reply to the domain list.
        {{"records", "example.com"}, "Domain.List", "", 3, "连接服务器失败\n与服务器的连接中断\n"},
    };
    for (const MessageCase &c : cases) {
        SCOPED_TRACE(c.arguments.front() + " answered " + c.reply);
        // An empty vector and a vector holding an empty string differ: the fixture closes the
        // connection without a reply for the first, but would send a reply with an empty body for
        // the second.
        answer(c.method, c.reply.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.reply});
        const CliRun result = run(c.arguments);
        EXPECT_EQ(result.status, c.status);
        // Failures leave standard output empty, so a script that captures it does not mistake a
        // message for data.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

// A refused login would meet every further id as well, so the run stops at the first one and names
// the ids it left out.
TEST_F(ScriptedCli, ARefusedLoginEndsARunOfSeveralRecordIds) {
    answer("Record.List", {record_7});
    // The replies are used in turn: record 7 gets "1" and succeeds, record 8 gets "-1" and ends
    // the run, and 9 and 10 are reported as not sent.
    answer("Record.Status", {code_reply("1"), code_reply("-1")});
    const CliRun result = run({"disable", "42", "7", "8", "9", "10"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "设置状态成功\n");
    EXPECT_EQ(result.err, "账号验证失败\nvexora-cli: the login was refused; not sent: 9 10\n");
    // One list serves the whole run, not one for each id. Record 8 is not in that list, yet its
    // request is still sent: the lookup does not act as a filter.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/Record.List", "/Record.Status", "/Record.Status"}));
}

// The successful run prints nothing at all, not even a heading, so status 0 with empty output is
// how a caller recognizes an empty account.
TEST_F(ScriptedCli, AnAccountWithoutDomainsIsAnEmptyListNotARefusal) {
    answer("Domain.List", {domain_list_reply({})});
    const CliRun result = run({"domains"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// Ids are looked up by name in the domain list before the command's own request. The runs cover a
// match, a match followed by a change, and two names that must not match.
TEST_F(ScriptedCli, DomainNamesAreResolvedThroughTheDomainList) {
    answer("Domain.List", {domain_list_reply({{"12", "example.com"}, {"13", "example.org"}})});
    answer("Record.List", {record_list_reply({})});
    // No run here should reach this method. It is scripted so that a name matched by mistake could
    // go through to the deletion and show up in the recorded paths.
    answer("Domain.Remove", {code_reply("1")});

    // The match ignores case and one trailing dot: "Example.ORG." finds example.org and therefore
    // id 13, not the first entry's 12.
    CliRun result = run({"records", "Example.ORG."});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<RawRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/Domain.List");
    EXPECT_EQ(requests[0].body, common_body);
    EXPECT_EQ(requests[1].path, "/Record.List");
    EXPECT_EQ(requests[1].body, common_body + "&domain_id=13");

    server.clear_requests();
    answer("Record.Remove", {code_reply("1")});
    result = run({"remove-record", "example.com", "7"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "删除记录成功\n");
    requests = server.requests();
    // The domain list for the name, the record list for the journal, then the removal. The id
    // found in the first reply must appear in both later bodies.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].body, common_body + "&domain_id=12");
    EXPECT_EQ(requests[2].body, common_body + "&domain_id=12&record_id=7");

    // An unknown name sends nothing further; a suffix of a known name is not that name.
    for (const std::string name : {"example.net", "ample.com"}) {
        // "ample.com" is the tail of example.com, so a comparison of endings would wrongly resolve
        // it to id 12. The list request itself still happens, which is why one path is expected
        // and not none.
        server.clear_requests();
        result = run({"remove-domain", name});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(name), std::string::npos) << result.err;
        EXPECT_EQ(paths(), std::vector<std::string>{"/Domain.List"});
    }
}

// Only the first line of the input is the password, without its line end, and the option replaces
// the environment variable.
TEST_F(ScriptedCli, PasswordComesFromStandardInputWhenAsked) {
    answer("Domain.List", {domain_list_reply({})});
    // The fixture's run() can add or override variables but not remove one, so the tests that need
    // a variable missing edit a copy and call run_cli directly.
    Environment env = environment();
    env.erase("VEXORA_PASSWORD");
    // The input has a Windows line end and a second line. The password must come out as s3cr=t,
    // sent as s3cr%3Dt: neither the "\r" nor anything of "second line" may reach the body.
    CliRun result = run_cli({"--password-stdin", "domains"}, env, "s3cr=t\r\nsecond line\n");
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].body, "login_email=user%40example.com&login_password=s3cr%3Dt&format=xml");

    // Without the option and without the variable there is no password: nothing is sent.
    server.clear_requests();
    result = run_cli({"domains"}, env);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("VEXORA_PASSWORD"), std::string::npos);
    EXPECT_EQ(server.request_count(), 0u);
}

#ifndef _WIN32
// The soft core-file limit of this process's child vexora-cli, read while it waits for a reply.
// The /proc folder of this process's child vexora-cli; empty when there is none.
std::filesystem::path child_cli() {
    // A process's stat file begins with its pid, its name in parentheses, its state and its
    // parent's pid. Entries of /proc without such a file fail the extraction and are passed over.
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        long parent = 0;
        // The parent check keeps out a vexora-cli started by another test process at the same
        // time. The first match is returned, so the callers must have only one child running.
        if (stat >> pid >> comm >> state >> parent && comm == "(vexora-cli)" && parent == getpid())
            return entry.path();
    }
    return {};
}

std::string child_core_limit() {
    const std::filesystem::path child = child_cli();
    // The failures are returned as words, so that a failed comparison with "0" tells whether the
    // child or the line was missing.
    if (child.empty())
        return "no child";
    std::ifstream limits(child / "limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.starts_with("Max core file size")) {
            // The label itself contains blanks, so it is cut off before splitting. What follows is
            // the soft limit, the hard limit and the unit, and the first word is the one wanted.
            std::istringstream words(line.substr(std::strlen("Max core file size")));
            std::string soft;
            words >> soft;
            return soft;
        }
    }
    return "no limit";
}

// How often text stands in the child's private writable memory; -1 when it cannot be read.
int copies_in_child(const std::string &text) {
    const std::filesystem::path child = child_cli();
    std::ifstream maps(child / "maps");
    std::ifstream memory(child / "mem", std::ios::binary);
    // The emptiness test is needed besides the stream tests: with an empty folder the two names
    // become relative paths, which could open unrelated files in the working folder.
    if (child.empty() || !maps || !memory)
        return -1;
    int copies = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        // Keeps mappings such as "rw-p", where the heap, the stacks and writable data are. This
        // also drops kernel-provided ranges near the top of the address space, whose addresses
        // would be too large for stoll below.
        if (perms.size() < 4 || perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p')
            continue;
        // The range is two hexadecimal addresses: 7f10a000-7f10c000 gives a length of 0x2000, or
        // 8192 bytes, with the end address not included.
        const size_t dash = range.find('-');
        const std::streamoff begin = std::stoll(range.substr(0, dash), nullptr, 16);
        const std::streamoff end = std::stoll(range.substr(dash + 1), nullptr, 16);
        std::string bytes(static_cast<size_t>(end - begin), '\0');
        // A failed read leaves the stream in a failed state, in which seekg does nothing. Without
        // this reset, one unreadable mapping would make the search skip every mapping after it.
        memory.clear();
        memory.seekg(begin);
        if (!memory.read(bytes.data(), end - begin))
            continue; // a guard page, or a mapping gone meanwhile
        // The search resumes one byte after each hit, so overlapping occurrences would be counted
        // too.
        for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
            ++copies;
    }
    return copies;
}

// A password read from standard input stands once in the program's memory while it waits for the
// service, in its credentials: no input buffer of the C or C++ library keeps it, or the lines after.
TEST_F(ScriptedCli, APasswordFromStandardInputIsHeldOnce) {
    if (address_sanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory is too large to search";
    // Made here, with a byte that the form encodes, so that neither the request nor this file holds it.
    const std::string secret = "pw!" + std::to_string(getpid()) + std::string(3, 'z') + "!line";
    // The handler runs on the server's side while this thread waits for the child, so the result
    // is written and read under a lock.
    std::mutex mutex;
    // Two different failures: -2 means that the handler never ran and fails the test at the end,
    // while -1 means that the memory could not be read and skips it.
    int copies = -2;
    // Replaces the fixture's handler, so answer() has no effect in this test. The search happens
    // before the reply is returned, while the child is still waiting with its credentials in
    // memory.
    server.script([&](const RawRequest &) {
        std::lock_guard<std::mutex> guard(mutex);
        copies = copies_in_child(secret);
        ScriptedReply reply;
        reply.body = domain_list_reply({});
        return reply;
    });
    Environment env = environment();
    env.erase("VEXORA_PASSWORD");
    // The secret is given on two lines. If the program read ahead into a buffer, the second line
    // would leave further copies there and the count would exceed 1.
    const CliRun result = run_cli({"--password-stdin", "domains"}, env, secret + "\n" + secret + "\n");
    EXPECT_EQ(result.status, 0) << result.err;
    std::lock_guard<std::mutex> guard(mutex);
    if (copies == -1)
        GTEST_SKIP() << "the child's memory cannot be read here";
    EXPECT_EQ(copies, 1);
}

// The password is in the program's memory while it talks to the service: no core file may hold it.
TEST_F(ScriptedCli, TalksToTheServiceWithCoreDumpsOff) {
    // The child inherits this process's limit: raised here as far as it goes, so that 0 is the program's doing.
    rlimit core{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    // An unprivileged process cannot raise its hard limit again, so under a limit of 0 the child
    // would show 0 whether or not it did anything itself.
    if (core.rlim_max == 0)
        GTEST_SKIP() << "core files are off for this whole session";
    // The limit belongs to the whole test process, so the old value is kept to be put back for the
    // tests that follow.
    const rlimit saved = core;
    core.rlim_cur = core.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &core), 0);
    std::mutex mutex;
    // Stays empty if the handler is not called, which then fails the comparison with "0".
    std::string limit;
    server.script([&](const RawRequest &) {
        std::lock_guard<std::mutex> guard(mutex);
        limit = child_core_limit();
        ScriptedReply reply;
        reply.body = domain_list_reply({});
        return reply;
    });
    // The status is stored rather than checked here, so that the limit is restored first. No
    // assertion between raising and restoring may leave the function early.
    const int status = run({"domains"}).status;
    setrlimit(RLIMIT_CORE, &saved);
    EXPECT_EQ(status, 0);
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(limit, "0");
}
#endif

// Mistakes on the command line are found before any connection is made. The later runs do the same
// for settings: a base address without TLS and a missing account.
TEST_F(ScriptedCli, UsageErrorsPrintTheirOneLineSendNothingAndExitTwo) {
    // An empty first_line leaves the wording open; the row is still held to status 2, empty
    // standard output and exactly two lines of error text.
    struct UsageCase {
        std::vector<std::string> arguments;
        std::string first_line;
    };
    const std::vector<UsageCase> cases = {
        {{}, "vexora-cli: no command given"},
        {{"frobnicate"}, "vexora-cli: unknown command \"frobnicate\""},
        {{"records"},
         "usage: vexora-cli records DOMAIN [--type TYPE] [--host HOST] [--match TEXT] [--line LINE] "
         "[--enabled] [--disabled]"},
        {{"records", "1", "2"}, ""},
        {{"remove-record", "1"}, "usage: vexora-cli remove-record DOMAIN RECORD_ID..."},
        {{"--password", "secret", "domains"}, ""},
        {{"--password=secret", "domains"}, ""},
        {{"--format", "xml", "domains"}, "vexora-cli: --format takes table, tsv or json"},
        {{"--format"}, "vexora-cli: --format needs a value"},
        {{"--frobnicate=1", "domains"}, "vexora-cli: unknown option --frobnicate"},
        {{"domains", "--yes"}, "vexora-cli: --yes does not belong to domains (usage: vexora-cli domains)"},
        {{"plan", "x.example"}, "usage: vexora-cli plan DOMAIN FILE [--prune] [--exit-code]"},
        {{"add-record", "1", "www", "SRV", "默认", "v"}, ""},  // types are the dialog's, in any case
        {{"add-record", "1", "www", "Ａ", "默认", "v"}, ""},   // ASCII letters only
        {{"add-record", "1", "www", "A", "default", "v"}, ""}, // lines are the dialog's texts
        {{"add-record", "1", "www", "A", "默认", "v", "--ttl", "6O"}, "vexora-cli: --ttl takes a whole number"},
        {{"modify-record", "1", "2", "www", "A", "默认", "v", "x", "600"}, ""},
        {{"records", "1", "--mx", "3"},
         "vexora-cli: --mx does not belong to records (usage: vexora-cli records "
         "DOMAIN [--type TYPE] [--host HOST] [--match TEXT] [--line LINE] [--enabled] "
         "[--disabled])"},
        {{"records", "1", "--enabled", "--disabled"}, "vexora-cli: --enabled and --disabled exclude each other"},
        {{"records", "1", "--type", "SRV"}, ""},
        {{"records", "1", "--enabled=yes"}, "vexora-cli: --enabled takes no value"},
    };
    for (const UsageCase &c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(nothing)" : c.arguments.front());
        const CliRun result = run(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // The mistake, and where the whole interface is: not the whole help.
        ASSERT_TRUE(result.err.ends_with("\nsee vexora-cli --help\n")) << result.err;
        const std::string first_line = result.err.substr(0, result.err.find('\n'));
        // Two line ends are the message and the pointer to --help, so a message that broke over
        // several lines, or the full help text, would fail.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
        if (!c.first_line.empty()) {
            EXPECT_EQ(first_line, c.first_line);
        }
        // Two rows pass a password as an argument. The error may name the option but must not
        // repeat its value, which could end up in a log.
        EXPECT_EQ(result.err.find("secret"), std::string::npos);
    }
    // The log is not cleared inside the loop, so this single check covers every row.
    EXPECT_EQ(server.request_count(), 0u);

    // The address points at the running server but with http, so a request sent in spite of the
    // error would still reach its port.
    CliRun result =
        run({"domains"}, {{"VEXORA_API_BASE_ADDRESS", "http://127.0.0.1:" + std::to_string(server.port()) + "/"}});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("https://"), std::string::npos) << result.err;

    Environment no_account = environment();
    no_account.erase("VEXORA_ACCOUNT");
    result = run_cli({"domains"}, no_account);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("VEXORA_ACCOUNT"), std::string::npos) << result.err;
    EXPECT_EQ(server.request_count(), 0u);
}

// The first line of the error depends on the command and the second on the cause. The rows combine
// refused connections, an untrusted certificate and an unknown host name.
TEST_F(ScriptedCli, NoReplyIsFollowedByItsCause) {
    // A second server whose certificate does not lead to the CA in the bundle the fixture hands to
    // the program.
    ScriptedServer rogue(TestPki::shared().issue({.untrusted = true}));
    const std::string refused = "https://127.0.0.1:" + std::to_string(refused_port()) + "/";
    struct Case {
        std::vector<std::string> arguments;
        std::string base, err;
    };
    // The last row uses the reserved top-level domain .invalid, which is guaranteed not to exist,
    // so the lookup fails on any properly working resolver.
    for (const Case &c : std::vector<Case>{
             {{"domains"}, refused, "登陆失败\n服务器拒绝了连接\n"},
             {{"remove-record", "42", "7"}, refused, "连接服务器失败\n服务器拒绝了连接\n"},
             {{"domains"}, rogue.base_url(), "登陆失败\n服务器的证书不受信任\n"},
             {{"records", "42"}, "https://no-such-host.invalid/", "连接服务器失败\n找不到服务器的主机名\n"},
         }) {
        SCOPED_TRACE(c.err);
        const CliRun result = run(c.arguments, {{"VEXORA_API_BASE_ADDRESS", c.base}});
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(result.err, c.err);
    }
    // The certificate is rejected during the TLS handshake, before the request with the account
    // and password is sent.
    EXPECT_EQ(rogue.request_count(), 0u);
}

// The history tells a change that never left (connection refused) from one sent and never answered.
TEST_F(ScriptedCli, TheHistoryTellsAFailureFromAnUnknownOutcome) {
    // The journal goes into this test's own folder. All three runs must be given the same setting,
    // or history would read a different journal from the one the changes wrote.
    const Environment in_folder = data_home(folder.path().string());
    answer("Record.List", {record_7});
    // An empty list of bodies makes the server read the request and close, so this change counts
    // as sent.
    answer("Record.Remove", {});
    EXPECT_EQ(run({"remove-record", "42", "7"}, in_folder).status, 3);
    Environment refused = in_folder;
    refused["VEXORA_API_BASE_ADDRESS"] = "https://127.0.0.1:" + std::to_string(refused_port()) + "/";
    EXPECT_EQ(run({"add-record", "42", "www", "A", "默认", "192.0.2.8"}, refused).status, 3);
    const CliRun history = run({"history", "42", "--format", "tsv"}, in_folder);
    ASSERT_EQ(history.status, 0) << history.err;
    std::istringstream lines(history.out);
    std::vector<std::string> results;
    for (std::string line; std::getline(lines, line);) {
        // Takes the second tab-separated field. With tabs at 4 and 11, substr(5, 6) gives the six
        // characters between them, such as "failed".
        const size_t first = line.find('\t');
        results.push_back(line.substr(first + 1, line.find('\t', first + 1) - first - 1));
    }
    // History prints the latest change first: the add that could not connect stands before the
    // earlier remove that got no answer.
    EXPECT_EQ(results, (std::vector<std::string>{"failed", "unknown"})) << history.out;
}

// A batch's change sent and never answered is an unknown outcome: the batch stops there, says so
// in its result and exit status, and nothing after it is sent.
TEST_F(ScriptedCli, ABatchStopsAtAChangeSentWithoutAReply) {
    answer("Record.List", {record_list_reply({{"7", "www", "默认", "A", "600", "192.0.2.1", "0", "1"}})});
    answer("Record.Remove", {code_reply("1")});
    answer("Record.Create", {});
    // Three changes, one JSON object to a line: the first succeeds, the second gets no reply and
    // the third must not be sent.
    const CliRun result = run({"batch", "42"}, {},
                              R"({"action": "remove", "id": "7"})"
                              "\n"
                              R"({"action": "create", "host": "a", "type": "A", "line": "默认", "value": "192.0.2.2"})"
                              "\n"
                              R"({"action": "create", "host": "b", "type": "A", "line": "默认", "value": "192.0.2.3"})"
                              "\n");
    EXPECT_EQ(result.status, 3) << result.err;
    // One result line for each change that was attempted, so the third has none. The line break
    // inside the message is escaped to keep every result on one line.
    EXPECT_EQ(result.out, "{\"line\": 1, \"result\": \"done\", \"message\": \"删除记录成功\"}\n"
                          "{\"line\": 2, \"result\": \"unknown\", \"message\": \"结果未知\\n"
                          "请求已发出，但未收到回复，操作可能已经执行（与服务器的连接中断）\"}\n");
    EXPECT_EQ(result.err, "stopped at: 结果未知\\n请求已发出，但未收到回复，操作可能已经执行（与服务器的连接中断）\n"
                          "not done: 2 changes\n");
    size_t creates = 0;
    for (const RawRequest &request : server.requests())
        creates += request.path == "/Record.Create";
    // Exactly one create shows both that the batch did not go on to host b and that the unanswered
    // create for host a was not tried again.
    EXPECT_EQ(creates, 1u);
}

// Programs writing one journal at once never cut into each other's lines: each holds the file's
// exclusive lock (LockFileEx on Windows) while it appends.
TEST_F(ScriptedCli, ProgramsWritingTheJournalAtOnceKeepEveryLineWhole) {
    answer("Record.List", {record_7});
    answer("Record.Remove", {code_reply("1")});
    const Environment in_folder = data_home(folder.path().string());
    // One command with 20 record ids, so each program writes 20 journal entries and the programs
    // have many chances to collide.
    std::vector<std::string> removal = {"remove-record", "42"};
    for (int id = 1; id <= 20; ++id)
        removal.push_back(std::to_string(id));
    constexpr size_t programs = 6;
    // Sized before the threads start, so each thread writes to an element of its own and no
    // reallocation invalidates the references they hold.
    std::vector<CliRun> runs(programs);
    std::vector<std::thread> threads;
    for (CliRun &result : runs)
        threads.emplace_back([&] { result = run(removal, in_folder); });
    for (std::thread &thread : threads)
        thread.join();
    for (const CliRun &result : runs)
        EXPECT_EQ(result.status, 0) << result.err;

    const CliRun history = run({"history", "42", "--format", "tsv"}, in_folder);
    EXPECT_EQ(history.status, 0);
    EXPECT_EQ(history.err, "") << "no line torn";
    std::istringstream lines(history.out);
    size_t done = 0, entries = 0;
    // The loop's step counts every line, while the body counts those whose result is "done".
    // Comparing both catches a lost entry as well as a damaged one.
    for (std::string line; std::getline(lines, line); ++entries)
        done += line.find("\tdone\t") != std::string::npos;
    // 6 programs with 20 removals each make 120 entries, so this also relies on history printing
    // that many without cutting the list short.
    EXPECT_EQ(entries, programs * 20);
    EXPECT_EQ(done, entries) << history.out;
}

// A reply without a stated length looks complete wherever it ends, so only the missing TLS
// close_notify reveals the cut. A partial list must count as no list: planning from it would treat
// the missing records as absent.
TEST_F(ScriptedCli, ARecordListCutShortIsNeitherPrintedNorPlannedFrom) {
    // 300 records, the connection dropped without close_notify after 200 of them, no length said.
    const std::string whole = record_list_reply(300, numbered_record);
    size_t cut = 0;
    // 201 searches, from 0 to 200, leave cut at the start of the 201st item, so the text before it
    // holds 200 whole records and no broken tag.
    for (int i = 0; i <= 200; ++i)
        cut = whole.find("<item>", cut + 1);
    const std::string domains = domain_list_reply({{"1001", "example.cn"}});
    // Only the record list is cut. Other methods answer with success, so a change sent by mistake
    // would go through and appear in the recorded paths.
    server.script([&](const RawRequest &request) {
        ScriptedReply reply;
        reply.body = request.path == "/Domain.List" ? domains : whole.substr(0, cut);
        if (request.path == "/Record.List")
            reply.framing = ScriptedReply::Framing::close;
        else if (request.path != "/Domain.List")
            reply.body = code_reply("1");
        return reply;
    });
    const CliRun listed = run({"records", "1001"});
    EXPECT_EQ(listed.status, 3);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "连接服务器失败\n与服务器的连接中断\n");

    // The stream is a temporary that is flushed and closed at the end of the statement, before the
    // program opens the file. The other tests that write files rely on this too.
    std::ofstream(folder.path() / "example.zone") << "$ORIGIN example.cn.\nwww 600 IN A 192.0.2.1\n";
    server.clear_requests();
    // These flags answer the question and lift the removal limit, so nothing but the incomplete
    // list is left to stop the run.
    const CliRun applied = run({"apply", "example.cn", "example.zone", "--yes", "--prune", "--force-prune"});
    EXPECT_EQ(applied.status, 3);
    EXPECT_EQ(applied.out, "");
    EXPECT_EQ(paths(), (std::vector<std::string>{"/Domain.List", "/Record.List"})) << "nothing changed";
    // The one entry is example.zone itself, written above; a snapshot would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no snapshot";
}

// check reads a file as plan does, without the service: the same errors and status, every line at once.
TEST_F(ScriptedCli, CheckValidatesAFileWithoutTheService) {
    std::ofstream(folder.path() / "ok.zone") << "$ORIGIN example.cn.\nwww 600 IN A 192.0.2.1\n"
                                                "srv 600 IN SRV 0 5 5060 sip\n";
    std::ofstream(folder.path() / "bad.zone") << "www 600 IN A 192.0.2.1\n"
                                                 "bad 600 IN A 192.0.2\n"
                                                 "a 1 IN A 192.0.2.5\n"
                                                 "@ 600 IN MX 21 mx.example.cn.\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out, err;
    };
    // The domain's name comes from the argument or else from $ORIGIN, and relative names are
    // completed with it: "sip" is shown as sip.example.cn. The SRV line is skipped without an
    // error because the service has no such type. In bad.zone all three faulty lines are reported
    // in one run, each with its line number.
    const std::vector<Case> cases = {
        {{"check", "ok.zone"},
         0,
         "skipped line 3: srv.example.cn. 600 IN SRV 0 5 5060 sip.example.cn. (type SRV: the service holds A, CNAME, "
         "MX, URL, NS, TXT, AAAA records only)\n1 record, 1 skipped, no errors\n",
         ""},
        {{"check", "example.cn", "bad.zone"},
         2,
         "",
         "vexora-cli: bad.zone:2: Syntax error, could not parse the RR's rdata\n"
         "vexora-cli: bad.zone:3: TTL 1: the service takes 2 to 2147483647 (\"TTL 必须大于 1\")\n"
         "vexora-cli: bad.zone:4: MX 21: the service takes priorities 1 to 20 (\"MX 必须大于 1\")\n"},
        {{"check", "bad.zone"},
         2,
         "",
         "vexora-cli: bad.zone: no DOMAIN given and no $ORIGIN before the first record to take it from\n"},
        {{"check", "1001", "ok.zone"},
         2,
         "",
         "vexora-cli: check takes the domain's name, not its id: it asks no service\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.back());
        // The account and password are set to empty, so a command that needed them could not
        // succeed here.
        const CliRun result = run(c.arguments, {{"VEXORA_ACCOUNT", ""}, {"VEXORA_PASSWORD", ""}});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    const CliRun json = run({"--format", "json", "check", "ok.zone"});
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"records\": [\n    {\"host\": \"www\", \"type\": \"A\", \"line\": \"默认\", \"value\": "
                            "\"192.0.2.1\", \"mx\": 0, \"ttl\": 600, \"enabled\": true, \"file_line\": 2}"),
              std::string::npos)
        << json.out;
    EXPECT_TRUE(paths().empty()) << "no request";
}

// apply says which change's outcome is unknown rather than counting it among those not done; and
// past the removal limit with --force-prune it says it goes on, not that it stops.
TEST_F(ScriptedCli, ApplyTellsAnUnknownOutcomeAndAForcedPruneForWhatTheyAre) {
    // Record.Create is left unscripted on purpose: the first create is sent and gets no reply,
    // which makes its outcome unknown.
    answer("Domain.List", {domain_list_reply({{"1001", "example.cn"}})});
    answer("Record.List", {record_list_reply({{"7", "old"}, {"8", "older"}})});
    answer("Record.Remove", {code_reply("1")});
    std::ofstream(folder.path() / "two.zone") << "$ORIGIN example.cn.\na 600 IN A 192.0.2.1\nb 600 IN A 192.0.2.2\n";
    // Of the two creates, a is sent without a reply and b is not sent. They must be listed apart,
    // since only b can be repeated without the risk of a duplicate.
    CliRun result = run({"apply", "example.cn", "two.zone", "--yes"});
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("outcome unknown: 1 change (sent, no reply: the service may have carried it out)\n"
                              "  + a A 默认 192.0.2.1 (TTL 600)\n"
                              "not done: 1 changes\n"
                              "  + b A 默认 192.0.2.2 (TTL 600)\n"),
              std::string::npos)
        << result.err;

    // A zone without records: together with --prune it asks for the removal of both listed
    // records, which goes past the limit.
    std::ofstream(folder.path() / "none.zone") << "$ORIGIN example.cn.\n";
    result = run({"apply", "example.cn", "none.zone", "--yes", "--prune", "--force-prune"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find("apply stops here"), std::string::npos) << result.out;
    EXPECT_NE(
        result.out.find("past the removal limit, as --force-prune says: it removes every record the zone holds\n"),
        std::string::npos)
        << result.out;
}

// A bundle that cannot be used is reported as a setting error with status 2 and the variable's
// name, not as a failed connection with status 3, and nothing is sent.
TEST_F(ScriptedCli, UnreadableCertificateAuthoritiesAreASettingError) {
    const std::string folder = TestPki::shared().folder();
    struct Case {
        const char *name, *text;
    };
    for (const Case c :
         {Case{"no certificate", "hello\n"},
          Case{"not base64", "-----BEGIN CERTIFICATE-----\n!!garbage!!\n-----END CERTIFICATE-----\n"},
          Case{"cut short", "-----BEGIN CERTIFICATE-----\nMIIDazCCAlOgAwIBAgIUQ\n-----END CERTIFICATE-----\n"},
          Case{"no end line", "-----BEGIN CERTIFICATE-----\nMIIDazCCAlOgAwIBAgIUQ\n"}}) {
        SCOPED_TRACE(c.name);
        const std::string file = folder + "/garbage-ca.pem";
        // Every case overwrites the same file; binary mode keeps the line ends as written on
        // Windows too.
        std::ofstream(file, std::ios::binary) << c.text;
        const CliRun result = run({"domains"}, {{"VEXORA_CA_BUNDLE", file}});
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("VEXORA_CA_BUNDLE"), std::string::npos) << result.err;
    }
    // A path to no file at all is treated like unusable contents.
    const CliRun missing = run({"domains"}, {{"VEXORA_CA_BUNDLE", folder + "/no-such-file.pem"}});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(server.request_count(), 0u);
}

// The order under test is the question if there is a terminal, then the snapshot, then the
// deletion. Each step that fails or is declined prevents the ones after it.
TEST_F(ScriptedCli, RemoveDomainAsksOnATerminalAndWritesASnapshotFirst) {
    answer("Domain.List", {domain_list_reply({{.id = "42", .name = "example.com"}})});
    answer("Record.List", {record_list_reply({{.id = "7", .name = "www"}})});
    answer("Domain.Remove", {code_reply("1")});
    // Lists the working folder, where this test puts no file itself. The order of directory
    // entries is unspecified, so the result is used only for its size and for a single element.
    const auto snapshots = [this] {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        return names;
    };

    // Without a terminal there is no one to ask: the snapshot, then the request.
    CliRun result = run({"remove-domain", "42"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The domain list is fetched even though an id was given: the snapshot's file name and its
    // $ORIGIN line need the name.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/Domain.List", "/Record.List", "/Domain.Remove"}));
    EXPECT_EQ(server.requests().back().body, common_body + "&domain_id=42");
    // Must stop the test on failure, since front() on an empty vector is undefined.
    ASSERT_EQ(snapshots().size(), 1u);
    const std::string snapshot = snapshots().front();
    EXPECT_TRUE(snapshot.starts_with("example.com-") && snapshot.ends_with(".zone")) << snapshot;
    std::ifstream file(folder.path() / snapshot);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string zone((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(zone.find("$ORIGIN example.com."), std::string::npos) << zone;
    EXPECT_NE(zone.find("192.0.2.1"), std::string::npos) << zone;
    // The restore line is a complete shell command: it creates the domain again and applies the
    // snapshot to it, with the names quoted.
    EXPECT_EQ(result.out, "snapshot of the zone as it was: " + snapshot +
                              "\n删除域名成功\nto restore it: vexora-cli add-domain " +
                              "'example.com' && vexora-cli apply 'example.com' '" + snapshot + "' --yes\n");

    // A typed answer and its two expected effects: asked says whether the question appears,
    // removed whether the deletion is sent.
    struct TerminalCase {
        std::vector<std::string> arguments;
        std::string typed;
        bool asked, removed;
    };
    for (const TerminalCase &c :
         std::vector<TerminalCase>{{{"remove-domain", "example.com"}, "n\n", true, false},
                                   {{"remove-domain", "example.com"}, "y\n", true, true},
                                   {{"remove-domain", "--yes", "example.com"}, "", false, true}}) {
        if (!pseudo_terminals)
            break;
        SCOPED_TRACE(c.arguments[1] + " typed " + c.typed);
        server.clear_requests();
        // Input and output are both on the terminal. Standard error stays a separate pipe, so the
        // question is looked for in result.err, free of the terminal's echo.
        result = run_cli(c.arguments, environment(), CliStart{c.typed, true, true, folder.path().string()});
        EXPECT_EQ(result.err.find("delete example.com and every record of it? [y/N] ") != std::string::npos, c.asked)
            << result.err;
        EXPECT_EQ(result.status, c.removed ? 0 : 1) << result.err;
        // back() needs at least one path, and each of these runs begins with the domain list.
        EXPECT_EQ(paths().back() == "/Domain.Remove", c.removed);
        if (!c.removed) {
            // The question comes before the record list is read, so declining costs one request
            // and leaves no snapshot behind.
            EXPECT_EQ(paths(), std::vector<std::string>{"/Domain.List"});
            EXPECT_NE(result.err.find("nothing changed"), std::string::npos);
        }
    }

    // No snapshot, no deletion; a refusal gets no restore line.
    server.clear_requests();
    // The record list is refused now, so no snapshot can be written and the run must end before
    // Domain.Remove, which is still scripted to succeed.
    answer("Record.List", {code_reply("6")});
    result = run({"remove-domain", "42"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/Domain.List", "/Record.List"}));
    answer("Record.List", {record_list_reply({})});
    answer("Domain.Remove", {code_reply("6")});
    result = run({"remove-domain", "42"});
    EXPECT_EQ(result.status, 1);
    // The same code 6 reads differently for different methods: here it says that the account does
    // not own the domain, while Domain.Create reports an unknown error for it.
    EXPECT_EQ(result.err, "非域名所有者\n");
    EXPECT_EQ(result.out.find("to restore"), std::string::npos) << result.out;
}

// The text format prints the id on a second line and JSON carries it as a string. An id that is
// missing or unusable does not turn the success into a failure: the line is left out, or the JSON
// value is null.
TEST_F(ScriptedCli, AddRecordPrintsTheNewRecordsIdFromTheReply) {
    struct IdCase {
        std::vector<std::string> format;
        std::string reply, out;
        int status = 0;
    };
    // "47;rm" holds a semicolon, so it is dropped whole rather than shortened to 47, which could
    // be another record's id. In the last row the refusal wins even though the reply carries an
    // id.
    const std::vector<IdCase> cases = {
        {{}, code_reply("1", "<record><id>4711</id><name>www</name></record>"), "添加记录成功\n4711\n"},
        {{"--format", "json"},
         code_reply("1", "<record>\n  <id>4711</id>\n</record>"),
         "{\"message\": \"添加记录成功\", \"id\": \"4711\"}\n"},
        // An id that is not letters and digits would reach scripts as given: it is left out.
        {{}, code_reply("1", "<record><id>47;rm</id></record>"), "添加记录成功\n"},
        {{"--format", "json"}, code_reply("1"), "{\"message\": \"添加记录成功\", \"id\": null}\n"},
        // A refusal is the message on standard error, in every format.
        {{"--format", "json"}, code_reply("13", "<record><id>4711</id></record>"), "", 1},
    };
    for (const IdCase &c : cases) {
        SCOPED_TRACE(c.reply);
        answer("Record.Create", {c.reply});
        std::vector<std::string> arguments = c.format;
        for (const char *argument : {"add-record", "42", "www", "A", "默认", "192.0.2.1"})
            arguments.push_back(argument);
        const CliRun result = run(arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, c.out);
    }
}

// Help must work without any settings, so these runs pass an empty environment instead of the
// fixture's. The second half is driven by the program's own command table, so a command added
// there without help text fails here.
TEST_F(ScriptedCli, EachCommandHasItsOwnHelp) {
    // Three ways to ask, one text: usage, what it does, arguments, options, an example.
    const CliRun asked = run_cli({"help", "plan"}, {});
    EXPECT_EQ(asked.status, 0);
    for (const std::vector<std::string> &arguments :
         std::vector<std::vector<std::string>>{{"plan", "--help"}, {"-h", "plan"}, {"plan", "x", "-h"}}) {
        const CliRun result = run_cli(arguments, {});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, asked.out);
    }
    for (const char *part : {"Usage: vexora-cli plan DOMAIN FILE [--prune] [--exit-code]\n", "\nArguments:\n  DOMAIN",
                             "\n  FILE ", "\nOptions:\n  --prune", "\n  --exit-code", "\nExample:\n  vexora-cli plan "})
        EXPECT_NE(asked.out.find(part), std::string::npos) << part << "\n" << asked.out;
    // Another command's name must not appear, which would mean that the general help had been
    // printed.
    EXPECT_EQ(asked.out.find("acme-auth"), std::string::npos) << "the whole text, not the command's";

    // Every command of the table is listed and has its own help with an example, and every argument
    // and option it names is explained there; the choices of TYPE and LINE are named.
    const CliRun whole = run_cli({"--help"}, {});
    const auto words = [](std::string_view text) {
        std::vector<std::string> found;
        std::istringstream in{std::string(text)};
        for (std::string word; in >> word;)
            found.push_back(word);
        return found;
    };
    // The table is linked into the test, while the text comes from the separate program; the two
    // agree only if both are built from the same source.
    for (const cli::Command &command : cli::command_table()) {
        const std::string name(command.name);
        SCOPED_TRACE(name);
        const CliRun result = run_cli({"help", name}, {});
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.out.starts_with("Usage: vexora-cli " + name)) << result.out;
        const size_t example = result.out.find("\nExample:\n  ");
        ASSERT_NE(example, std::string::npos) << result.out;
        // The search begins after the heading's first line break, so the name in the usage line
        // above cannot satisfy it.
        EXPECT_NE(result.out.find(name, example + 1), std::string::npos) << "the example uses the command";
        EXPECT_NE(whole.out.find("\n  " + name + " "), std::string::npos);
        for (std::string argument : words(command.arguments)) {
            // Reduces a usage word to its bare name: "[DOMAIN]" loses its leading bracket and is
            // cut at the closing one, giving DOMAIN, and "RECORD_ID..." is cut at its first dot,
            // giving RECORD_ID.
            argument.erase(0, argument.find_first_not_of('['));
            argument = argument.substr(0, argument.find_first_of("].")); // "[DOMAIN]", "RECORD_ID..."
            EXPECT_NE(result.out.find("\nArguments:\n"), std::string::npos) << result.out;
            EXPECT_NE(result.out.find("\n  " + argument + " "), std::string::npos) << argument << "\n" << result.out;
        }
        // Unlike an argument, an option is matched without a blank after it, so this check would
        // also accept a longer option that begins the same way.
        for (const std::string &option : words(command.options))
            EXPECT_NE(result.out.find("\n  " + option), std::string::npos) << option << "\n" << result.out;
    }
    EXPECT_NE(run_cli({"help", "add-record"}, {}).out.find("one of A, CNAME, MX"), std::string::npos);
    EXPECT_NE(whole.out.find("\nExamples:\n"), std::string::npos);
    EXPECT_EQ(run_cli({"help"}, {}).out, whole.out);
    EXPECT_EQ(run_cli({"-V"}, {}).out, "vexora-cli 1.0.0\n");

    // An unknown command is an error even with --help, and so is asking for help on two words at
    // once.
    for (const std::vector<std::string> &arguments :
         std::vector<std::vector<std::string>>{{"help", "frobnicate"}, {"frobnicate", "--help"}, {"help", "a", "b"}}) {
        const CliRun result = run_cli(arguments, {});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.ends_with("\nsee vexora-cli --help\n")) << result.err;
    }
}

// Checks the general help for single words anywhere in the text, among them environment variables
// and JSON field types that the command table's check does not look for.
TEST_F(ScriptedCli, HelpAndVersion) {
    CliRun result = run_cli({"--version"}, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "vexora-cli 1.0.0\n");

    result = run_cli({"--help"}, {});
    EXPECT_EQ(result.status, 0);
    for (const char *word : {"domains",
                             "add-domain",
                             "remove-domain",
                             "records",
                             "add-record",
                             "--mx",
                             "--ttl",
                             "modify-record",
                             "remove-record",
                             "enable",
                             "disable",
                             "export",
                             "acme-auth",
                             "acme-cleanup",
                             "--format",
                             "table",
                             "tsv",
                             "json",
                             "--password-stdin",
                             "VEXORA_ACCOUNT",
                             "VEXORA_PASSWORD",
                             "VEXORA_API_BASE_ADDRESS",
                             "VEXORA_CA_BUNDLE",
                             "CERTBOT_DOMAIN",
                             "CERTBOT_VALIDATION",
                             "VEXORA_ACME_WAIT_SECONDS",
                             "plan",
                             "apply",
                             "--prune",
                             "--exit-code",
                             "--yes",
                             "--match",
                             "\"enabled\": boolean",
                             "\"ttl\": number",
                             "Exit status"})
        EXPECT_NE(result.out.find(word), std::string::npos) << word;
}

} // namespace
} // namespace vexora::test
