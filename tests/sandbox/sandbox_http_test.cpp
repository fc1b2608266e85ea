// What the sandbox does with requests the client never sends, with several at once, and what it
// writes about them.

#include "raw_https.h"
#include "raw_tls.h"
#include "sandbox_fixture.h"

#include "api/form_encoding.h"

#include <cstdio>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <thread>

namespace vexora::test {
namespace {

using SandboxHttp = SandboxTest;

// The rest is appended as it stands, with no encoding, so a caller starts it with "&" and encodes
// its own values; that also lets a test send broken escapes such as "&x=%zz".
std::string demo_body(const SandboxProcess &sandbox, const std::string &rest = {}) {
    return request_body(sandbox.account(), sandbox.password(), {}) + rest;
}

TEST_F(SandboxHttp, RefusesWhatIsNotAnApiCall) {
    const std::string base = sandbox->base_url();
    const std::string good = demo_body(*sandbox);
    const std::string over_limit = demo_body(*sandbox, "&pad=" + std::string(64 * 1024, 'a'));
    // The padding is measured once the credentials are in place: a prefix of 60 bytes, say, gets
    // 65536 - 60 = 65476 more, and the body ends at exactly 65536.
    std::string at_limit = demo_body(*sandbox, "&pad=");
    at_limit += std::string(64 * 1024 - at_limit.size(), 'a');
    // The status is that of HTTP alone: the empty body carries no login and still expects 200,
    // since the API's verdict travels in the reply's XML. Of the bad UTF-8, C3 wants a
    // continuation byte and 28 is none, C0 AF is "/" spelled in two bytes, and ED A0 80 would be
    // U+D800.
    struct Case {
        const char *label;
        std::string method, path, body;
        long status;
    } cases[] = {
        {"GET", "GET", "Domain.List", "", 405},
        {"PUT", "PUT", "Domain.List", good, 405},
        {"DELETE", "DELETE", "Record.Remove", "", 405},
        {"unknown method path", "POST", "Domain.Rename", good, 404},
        {"method path in other case", "POST", "domain.list", good, 404},
        {"root", "POST", "", good, 404},
        {"below a method", "POST", "Domain.List/x", good, 404},
        {"body one byte over 64 KiB", "POST", "Domain.List", over_limit, 413},
        {"body of exactly 64 KiB", "POST", "Domain.List", at_limit, 200},
        {"percent without digits", "POST", "Domain.List", good + "&x=%zz", 400},
        {"percent at the end", "POST", "Domain.List", good + "&x=%4", 400},
        {"bytes that are not UTF-8", "POST", "Domain.List", good + "&x=%C3%28", 400},
        {"overlong UTF-8", "POST", "Domain.List", good + "&x=%C0%AF", 400},
        {"UTF-8 surrogate", "POST", "Domain.List", good + "&x=%ED%A0%80", 400},
        {"empty body", "POST", "Domain.List", "", 200},
        {"well-formed", "POST", "Domain.List", good, 200},
    };
    for (const Case &c : cases) {
        const RawReply reply = raw_https(base + c.path, c.method, c.body);
        EXPECT_EQ(reply.status, c.status) << c.label;
    }
    // Signal 0 delivers nothing and only asks whether the process exists; the call after it shows
    // that the sandbox still answers.
    EXPECT_EQ(kill(sandbox->pid(), 0), 0) << "still running";
    EXPECT_EQ(code_of("Domain.List"), "1");
}

TEST_F(SandboxHttp, RepliesAreIndentedUtf8XmlWithTheCodeFirst) {
    const RawReply reply = raw_https(sandbox->base_url() + "Domain.List", "POST", demo_body(*sandbox));
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dnsapi>\n  <status>\n"
                                       "    <code>1</code>\n    <message>"))
        << reply.body.substr(0, 200);
    EXPECT_NE(reply.body.find("\n      <name>示例商店.中国</name>\n"), std::string::npos);
    EXPECT_TRUE(reply.body.ends_with("</dnsapi>\n"));
}

TEST_F(SandboxHttp, FormDecodingKeepsEveryByteOfTheCredentials) {
    // Blank, +, &, = and % each mean something in a form body, so a step that skips encoding or
    // decodes twice changes the password.
    const std::string password = "pa ss+&=%/密码";
    SandboxProcess odd({"--account", "ops+dns@vexora.example"}, password);
    EXPECT_EQ(odd.password(), password);
    // The client's address is global state: it stays on this sandbox until the next SetUp points
    // it back at the shared one.
    set_api_base_address(odd.base_url());
    log_in(odd.account(), odd.password());
    EXPECT_EQ(code_of("Domain.List"), "1");
    // These are the password's first five characters, so a comparison that stopped at the "+" or
    // at the shorter length would accept them.
    log_in(odd.account(), "pa ss");
    EXPECT_EQ(code_of("Domain.List"), "-1");
}

// Changes from many connections at once all land.
TEST_F(SandboxHttp, ConcurrentChangesAreAllKept) {
    SandboxProcess fresh;
    set_api_base_address(fresh.base_url());
    log_in(fresh.account(), fresh.password());
    const RowTable domain_rows = listed_domains();
    const std::string domain = id_where(domain_rows, 1, "vexora-demo.com");
    const int before = listed_records(domain).row_count();
    constexpr int threads = 8, each = 15;
    std::vector<std::thread> workers;
    // One slot for each thread: a worker writes only its own element, so no lock is needed, and
    // the totals are read after the joins.
    std::vector<int> created(threads, 0);
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                char host[32];
                std::snprintf(host, sizeof host, "c%d-%d", t, i);
                // The login travels in the body, taken from this sandbox object and not from the
                // client's global state. The line's name is encoded here because demo_body appends
                // the text unchanged.
                const RawReply reply =
                    raw_https(fresh.base_url() + "Record.Create", "POST",
                              demo_body(fresh, "&domain_id=" + domain + "&sub_domain=" + std::string(host) +
                                                   "&record_type=A&record_line=" + form_encode("默认") +
                                                   "&value=192.0.2.9&mx=0&ttl=600"));
                created[t] += reply.body.find("<code>1</code>") != std::string::npos;
            }
        });
    for (std::thread &worker : workers)
        worker.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(created[t], each);
    // The replies alone do not prove that the records were kept: two changes that overwrote each
    // other could both report code 1, and only the count, 8 * 15 = 120 above the start, would show
    // the loss.
    EXPECT_EQ(listed_records(domain).row_count(), before + threads * each);
}

TEST_F(SandboxHttp, LogsOneLinePerRequestWithoutThePassword) {
    // The right and the wrong password share the stem "hush-hush", so the one search at the end
    // covers both.
    SandboxProcess fresh({}, "hush-hush-7");
    set_api_base_address(fresh.base_url());
    log_in(fresh.account(), fresh.password());
    EXPECT_EQ(code_of("Domain.List"), "1");
    log_in(fresh.account(), "hush-hush-8");
    EXPECT_EQ(code_of("Record.List", {{"domain_id", "1"}}), "-1");
    raw_https(fresh.base_url() + "Nowhere", "POST", "a=b");
    // A refused request's line may follow its reply by a moment.
    std::string log = fresh.log();
    // At most 200 waits of 10 ms, 2 s in all; after that the checks below run on whatever the log
    // holds and print it.
    for (int i = 0; i < 200 && log.find("/Nowhere") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = fresh.log();
    }
    // The last field is the API's result code, or the HTTP status when the request reached no
    // method; "-" stands where no account was given.
    EXPECT_NE(log.find(" POST /Domain.List demo@vexora.example 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" POST /Record.List demo@vexora.example -1\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" POST /Nowhere - HTTP 404\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("hush-hush"), std::string::npos) << log;
    int lines = 0;
    for (const char c : log)
        lines += c == '\n';
    EXPECT_GE(lines, 3);
}

// A request must not forge what the log looks like in a terminal, nor fill the disk.
TEST_F(SandboxHttp, LogEscapesControlsCutsFieldsAndStopsAtItsLimit) {
    SandboxProcess fresh({"--max-log-mb", "1"});
    // ESC [2J clears a terminal, C2 9B is the control U+009B in UTF-8, E2 80 AE is the
    // right-to-left override U+202E and 7F is DEL. The log's own escapes begin with a backslash,
    // so one in the input has to come out doubled to stay unambiguous.
    const std::string forged = "evil\x1b[2J\xc2\x9b\xe2\x80\xae\\\x7f";
    const std::string account = forged + std::string(300, 'a');
    const std::string body = request_body(account, "x", {});
    std::string requests;
    // The requests go out back to back on one connection; Content-Length has to match the body
    // exactly, as it alone marks where the next request begins.
    for (int i = 0; i < 100; ++i)
        requests += "POST /Domain.List HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body;
    TlsConnection connection(port_of(fresh.base_url()));
    ASSERT_TRUE(connection.ok());
    // About 300 bytes a line: 50 rounds of 100 pass 1 MiB.
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(connection.send(requests));
        // Reading all 100 replies before the next batch keeps them from piling up unread. They are
        // 200 although the login fails, and stay so once the log is full: the limit stops the
        // logging, not the service.
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(connection.read_reply(std::chrono::seconds(5)), 200);
    }
    const std::string log = fresh.log();
    // The cut counts characters before escaping. The forged part is 12 of them: 4 for evil, 1 for
    // ESC, 3 for [2J, and 1 each for U+009B, U+202E, the backslash and DEL. Another 188 letters
    // fill the field to 200, though it takes 217 bytes in the log.
    const std::string field = "evil\\x1B[2J\\u009B\\u202E\\\\\\x7F" + std::string(200 - 12, 'a');
    EXPECT_NE(log.find(" POST /Domain.List " + field + " -1\n"), std::string::npos) << log.substr(0, 400);
    for (const std::string raw : {"\x1b", "\xc2\x9b", "\xe2\x80\xae", "\x7f"})
        EXPECT_EQ(log.find(raw), std::string::npos);
    // The 200 bytes over 1 MiB leave room for the closing notice, which has to be the last line.
    EXPECT_LE(log.size(), (1u << 20) + 200);
    EXPECT_TRUE(log.ends_with(" the log reached its limit of 1 MiB; further requests are not logged\n"))
        << log.substr(log.size() - 300);
}

TEST(SandboxCommandLine, HelpNamesEveryOptionAndBadOptionsFail) {
    int status = 0;
    const std::string help = run_sandbox("--help", status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char *option : {"--cert", "--key", "--port", "--account", "--password-file", "VEXORA_SANDBOX_PASSWORD",
                               "VEXORA_SANDBOX_OTHER_PASSWORD", "--state", "--seed-records",
                               "--max-records N        records per domain "
                               "(default 200000)",
                               "--max-domains N        domains per account (default 1000)", "--max-connections",
                               "--max-log-mb", "--help", "listening on https://127.0.0.1:PORT/"})
        EXPECT_NE(help.find(option), std::string::npos) << option;

    // The test creates no files a and b: status 2 instead of the 1 below shows that the options
    // are judged before the certificate is read.
    for (const char *bad :
         {"--key only.key", "--cert only.pem", "--cert a --key b --port 70000", "--cert a --key b --seed-records x",
          "--cert a --key b --frobnicate 1", "--cert a --key b --max-records 0",
          "--cert a --key b --max-records 100 --seed-records 99"}) {
        run_sandbox(bad, status);
        EXPECT_EQ(WEXITSTATUS(status), 2) << bad;
    }
    const std::string unreadable = run_sandbox("--cert /nonexistent.pem --key /nonexistent.key", status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(unreadable.find("certificate"), std::string::npos);
}

// An option is told from a value by its name, not by whether something follows it.
TEST(SandboxCommandLine, PrintsItsVersionAndCallsUnknownOptionsUnknown) {
    const struct {
        const char *args;
        int status;
        const char *first_line;
    } cases[] = {
        {"--version", 0, "vexora-sandbox " VEXORA_VERSION},
        {"-V", 0, "vexora-sandbox " VEXORA_VERSION},
        {"--cert a --key b --version", 0, "vexora-sandbox " VEXORA_VERSION},
        {"--frobnicate", 2, "vexora-sandbox: unknown option: --frobnicate"},
        {"-x", 2, "vexora-sandbox: unknown option: -x"},
        {"--verbose --port 1", 2, "vexora-sandbox: unknown option: --verbose"},
        {"stray", 2, "vexora-sandbox: unknown argument: stray"},
        {"--port", 2, "vexora-sandbox: missing value after --port"},
    };
    for (const auto &c : cases) {
        int status = 0;
        const std::string output = run_sandbox(c.args, status);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
        // Only the first line is compared, so more text may follow it; with no line break, find
        // gives npos and substr returns the whole output.
        EXPECT_EQ(output.substr(0, output.find('\n')), c.first_line) << c.args;
    }
}

// A password on the command line is readable by every user of the machine.
TEST(SandboxCommandLine, RefusesPasswordsAsArguments) {
    for (const char *args : {"--cert a --key b --password s3cret", "--cert a --key b --password=s3cret",
                             "--cert a --key b --other-password s3cret"}) {
        int status = 0;
        const std::string output = run_sandbox(args, status);
        EXPECT_EQ(WEXITSTATUS(status), 2) << args;
        EXPECT_NE(output.find("is refused: every user of the machine can read a program's arguments"),
                  std::string::npos)
            << output;
    }
}

// Only a regular file is read, and only up to a bound: anything else is refused at once, in one line.
TEST(SandboxCommandLine, RefusesPasswordFilesThatAreNoRegularFile) {
    const std::string folder = TestPki::shared().folder();
    const std::string fifo = folder + "/password-fifo", long_line = folder + "/password-long",
                      empty = folder + "/password-empty";
    // A FIFO left by an earlier run would make mkfifo fail; when there is none, the failed remove
    // does not matter.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(long_line) << std::string(5000, 'p') << "\n";
    // With parentheses this would declare a variable called empty instead of creating the file.
    std::ofstream{empty};
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end
    // and no line break, so a plain open and read would go on until run_sandbox stops it with
    // status 124 instead of 2.
    const struct {
        std::string file, why;
    } cases[] = {
        {"/dev/zero", "--password-file /dev/zero is not a regular file"},
        {fifo, "--password-file " + fifo + " is not a regular file"},
        {folder, "--password-file " + folder + " is not a regular file"},
        {long_line, "the first line of --password-file " + long_line + " is longer than 4096 bytes"},
        {empty, "cannot read a password line from --password-file " + empty + ": it is empty"},
        {"/nonexistent", "cannot read --password-file /nonexistent: No such file or directory"},
    };
    for (const auto &c : cases) {
        int status = 0;
        const std::string output = run_sandbox("--cert a --key b --password-file " + c.file, status);
        EXPECT_EQ(WEXITSTATUS(status), 2) << c.file;
        EXPECT_EQ(output, "vexora-sandbox: " + c.why + "\n");
    }
    std::remove(fifo.c_str());
}

TEST_F(SandboxHttp, TakesThePasswordFromAFileBeforeTheEnvironment) {
    const std::string file = TestPki::shared().folder() + "/sandbox-password";
    {
        std::ofstream out(file, std::ios::binary);
        // Only the first line counts, without its \r\n, as the login below shows. The block closes
        // the file, so its bytes are written before a sandbox starts.
        out << "from the file \u5bc6\r\nsecond line\n";
    }
    // A file others may read is taken, with a warning as ssh gives for keys.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    SandboxProcess readable({"--password-file", file});
    EXPECT_EQ(readable.log(), "vexora-sandbox: warning: --password-file " + file +
                                  " can be read or changed by other users (mode 0640): chmod 600 " + file + "\n");
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    // From here the name means this process, not the fixture's shared one. It starts after the
    // chmod to 0600, so its empty log shows that the warning depends on the mode.
    SandboxProcess sandbox({"--password-file", file}, "from the environment");
    EXPECT_EQ(sandbox.log(), "");
    // A password the user set is not printed.
    EXPECT_EQ(sandbox.printed_password(), "(the one you set; not shown)");
    set_api_base_address(sandbox.base_url());
    log_in(sandbox.account(), "from the file \u5bc6");
    EXPECT_EQ(code_of("Domain.List"), "1");
    // The file replaces the environment's password; it is not a second one that also works.
    log_in(sandbox.account(), "from the environment");
    EXPECT_EQ(code_of("Domain.List"), "-1");
    std::remove(file.c_str());
}

} // namespace
} // namespace vexora::test
