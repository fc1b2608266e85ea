// State kept in a file across restarts and crashes, and the limits per account.

#include "raw_tls.h"
#include "sandbox_fixture.h"

#include "api/domain_operations.h"
#include "api/form_encoding.h"
#include "api/message_texts.h"
#include "api/record_operations.h"

#include <sqlite3.h>

#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace vexora::test {
namespace {

using namespace std::chrono_literals;

// Each test gets a ProgramLifetime of its own, the test CA as its trust anchor and a state path of
// its own. The tests start their sandboxes themselves, because the options differ and most of them
// need a second start on the same file.
class SandboxState : public ::testing::Test {
protected:
    void SetUp() override {
        // The optional lets the object be built here and ended in TearDown, instead of living as
        // long as the fixture.
        objects.emplace(CoreDumps::allowed);
        TestPki::trust_in_transport();
        // The folder is shared by the whole test process, so the test's name keeps the files
        // apart, as in FOLDER/RefusesAFileInUse.db. Only the path is made here; the file comes
        // with the first sandbox that uses it.
        state =
            TestPki::shared().folder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    }
    void TearDown() override { objects.reset(); }
    // The address and the credentials are settings of the client as a whole, not of a connection.
    // Call this again after each restart: the sandbox is started with port 0, so the new one
    // usually listens elsewhere.
    static void use(const SandboxProcess &sandbox) {
        set_api_base_address(sandbox.base_url());
        client_state().account = sandbox.account();
        client_state().password = sandbox.password();
    }
    std::string state;
    std::optional<ProgramLifetime> objects;
};

// Every domain row and every record row of the account, as the client lists them.
std::vector<std::vector<std::string>> everything() {
    // A domain's row is followed directly by the rows of its records. Two snapshots are therefore
    // equal only if ids, values and the order of the rows all agree.
    std::vector<std::vector<std::string>> rows;
    const RowTable domains = listed_domains();
    for (const auto &domain : domains.rows()) {
        rows.push_back(domain);
        const RowTable records = listed_records(domain[0]);
        for (const auto &record : records.rows())
            rows.push_back(record);
    }
    return rows;
}

// Covers creating and removing for domains, and creating, modifying, disabling and removing for
// records, then compares whole snapshots from both sides of the restart.
TEST_F(SandboxState, ChangesOfEveryKindAreServedAgainAfterARestart) {
    std::vector<std::vector<std::string>> before;
    std::string demo, lab, added;
    {
        // The block ends this sandbox before the next one starts. Its destructor waits for the
        // process to go, which matters because a second sandbox is refused while the first holds
        // the file.
        SandboxProcess sandbox({"--state", state});
        use(sandbox);
        const RowTable domains = listed_domains();
        demo = id_where(domains, 1, "vexora-demo.com");
        lab = id_where(domains, 1, "vexora-lab.cn");
        ASSERT_EQ(create_domain("保存.example"), texts::domain_added);
        const std::string kept = id_where(listed_domains(), 1, "保存.example");
        // Chinese text and a space in the value check that the stored text comes back unchanged as
        // well as the plain ASCII fields.
        ASSERT_EQ(create_record(kept, "www", "TXT", "电信", "留下 the text", "0", "300"), texts::record_added);
        // Listed once, before the changes below. The ids are looked up by the old host names in
        // this table, so renaming ipv6 to v6 does not disturb the later lookups.
        const RowTable records = listed_records(demo);
        ASSERT_EQ(modify_record(demo, id_where(records, 2, "ipv6"), "v6", "AAAA", "联通", "2001:db8::9", "0", "900"),
                  texts::record_modified);
        ASSERT_EQ(set_record_status(demo, id_where(records, 2, "mx1"), "disable"), texts::status_set);
        ASSERT_EQ(remove_record(demo, id_where(records, 2, "mx2")), texts::record_removed);
        ASSERT_EQ(remove_domain(lab), texts::domain_removed);
        // Taken last, while the first sandbox still answers.
        before = everything();
    }
    SandboxProcess again({"--state", state});
    use(again);
    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(id_where(listed_domains(), 1, "vexora-lab.cn").empty()) << "a removed domain is not seeded again";
}

// Every create the sandbox confirmed is there after SIGKILL, and nothing else but the creates
// that were in flight at the kill.
TEST_F(SandboxState, KilledInAFloodOfCreatesKeepsEveryConfirmedOne) {
    auto sandbox = std::make_unique<SandboxProcess>(std::vector<std::string>{"--state", state});
    use(*sandbox);
    const std::string domain = id_where(listed_domains(), 1, "vexora-demo.com");
    const RowTable seeded = listed_records(domain);
    std::uint64_t highest_id = 0;
    for (const auto &row : seeded.rows())
        highest_id = std::max<std::uint64_t>(highest_id, std::stoull(row[0]));

    constexpr int threads = 8;
    // Sized before any thread starts, with one slot per thread in both vectors. A thread touches
    // only its own slot and the main thread reads them after the joins, so no lock is needed; only
    // the counter is shared and atomic.
    std::vector<std::set<std::string>> confirmed(threads);
    std::vector<std::string> in_flight(threads);
    std::atomic<int> creates = 0;
    const int port = port_of(sandbox->base_url());
    std::vector<std::thread> flood;
    for (int t = 0; t < threads; ++t)
        flood.emplace_back([&, t] {
            // One connection per thread carries all its creates. The loop has no count of its own:
            // it ends when the kill breaks the connection, or at a reply other than 200.
            TlsConnection connection(port);
            for (int i = 0; connection.ok(); ++i) {
                // The name carries its thread: f3-17 is the 18th create of thread 3. The check
                // after the restart reads the 3 back out of it.
                const std::string host = "f" + std::to_string(t) + "-" + std::to_string(i);
                const std::string body = request_body(sandbox->account(), sandbox->password(),
                                                      {{"domain_id", domain},
                                                       {"sub_domain", host},
                                                       {"record_type", "A"},
                                                       {"record_line", "默认"},
                                                       {"value", "192.0.2.9"},
                                                       {"mx", "0"},
                                                       {"ttl", "600"}});
                // Noted before sending, because the kill can fall after the change was stored and
                // before the reply arrived. The early return leaves the name in place; it is
                // cleared only once a reply with status 200 has been read.
                in_flight[t] = host;
                std::string reply;
                if (!connection.send("POST /Record.Create HTTP/1.1\r\nHost: a\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body) ||
                    connection.read_reply(5s, &reply) != 200)
                    return;
                // The name is inserted before the counter goes up, so a count of 300 means that at
                // least 300 names are already in the sets.
                if (reply.find("<code>1</code>") != std::string::npos)
                    confirmed[t].insert(host), ++creates;
                in_flight[t].clear();
            }
        });
    // Waits for enough confirmed creates, so that the kill hits a sandbox with all threads still
    // sending.
    while (creates < 300)
        std::this_thread::sleep_for(5ms);
    // The kill must come before the joins, since the threads stop only when their connections
    // fail. It also reaps the process, so the file is free for the next start.
    sandbox->kill_hard();
    for (std::thread &thread : flood)
        thread.join();

    SandboxProcess again({"--state", state});
    use(again);
    std::set<std::string> listed;
    std::uint64_t highest_after = 0;
    const RowTable after = listed_records(domain);
    // Only names beginning with f count as listed creates, because the seeded records are in the
    // table too. The highest id is taken over all rows.
    for (const auto &row : after.rows()) {
        if (row[2].starts_with("f"))
            listed.insert(row[2]);
        highest_after = std::max<std::uint64_t>(highest_after, std::stoull(row[0]));
    }
    size_t kept = 0, unconfirmed = 0;
    for (int t = 0; t < threads; ++t)
        for (const std::string &host : confirmed[t]) {
            // First direction: nothing confirmed may be lost. The count is 0 or 1, so kept grows
            // by one for each name found.
            EXPECT_TRUE(listed.count(host)) << host << " was confirmed";
            kept += listed.count(host);
        }
    // Second direction: a listed name must be confirmed or be the one its thread was waiting for.
    // That allows at most one unconfirmed name per thread, eight in all.
    for (const std::string &host : listed) {
        // For f3-17 the conversion sees 3-17 and stops at the dash, giving thread 3.
        const int t = std::stoi(host.substr(1));
        EXPECT_TRUE(confirmed[t].count(host) || in_flight[t] == host) << host << " was never confirmed";
        unconfirmed += !confirmed[t].count(host);
    }
    EXPECT_GE(kept, 300u);
    RecordProperty("confirmed", std::to_string(creates.load()));
    RecordProperty("confirmed_listed", std::to_string(kept));
    RecordProperty("listed_in_flight", std::to_string(unconfirmed));

    // The ids go on past every id handed out before the kill.
    ASSERT_EQ(create_record(domain, "after-restart", "A", "默认", "192.0.2.10", "0", "600"), texts::record_added);
    const std::string next = id_where(listed_records(domain), 2, "after-restart");
    // Compared with the seeded ids as well as those listed after the kill, so an id counter that
    // started over would show.
    EXPECT_GT(std::stoull(next), std::max(highest_id, highest_after));
}

// Stopped in order, the sandbox leaves every change in the file itself: a copy of it alone
// serves them.
TEST_F(SandboxState, AnOrderlyStopLeavesTheWholeStateInTheFile) {
    // Each signal gets its own file, ending in .INT or .TERM, so the second round cannot pass on a
    // record left by the first.
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sigabbrev_np(signal_number));
        const std::string file = state + "." + sigabbrev_np(signal_number);
        std::string domain;
        {
            SandboxProcess sandbox({"--state", file});
            use(sandbox);
            domain = id_where(listed_domains(), 1, "vexora-demo.com");
            ASSERT_EQ(create_record(domain, "kept", "A", "默认", "192.0.2.7", "0", "600"), texts::record_added);
            // Reaps the process, so the destructor finds nothing left to stop. A sandbox that
            // needed the SIGKILL after the time limit did not exit by itself and fails the next
            // check.
            const int status = sandbox.stop_with(signal_number);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // In WAL mode SQLite keeps committed changes in this side file until they are moved into
        // the database. Its absence shows that the move was done.
        EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
        const std::string copy = file + ".copy";
        // The copy has a new name and no side file, so whatever the next sandbox serves must come
        // from the database file alone.
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        SandboxProcess again({"--state", copy});
        use(again);
        EXPECT_FALSE(id_where(listed_records(domain), 2, "kept").empty());
    }
}

TEST_F(SandboxState, RefusesAFileInUse) {
    SandboxProcess holder({"--state", state});
    // The second process ends without printing its greeting, which the constructor reports by
    // throwing. The holder stays alive until the end of the test.
    EXPECT_THROW(SandboxProcess({"--state", state}), std::runtime_error);
}

// Binary mode keeps every byte as it is, so the comparison covers the SQLite header too.
std::string bytes_of(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Another program's file is refused with the reason, and left byte for byte as it was: no
// journal mode of ours, no table of ours.
TEST_F(SandboxState, RefusesAnotherProgramsFileAndLeavesItAsItWas) {
    // Has all three expected tables, so that the cases built on it are refused for their format
    // entry and not for a missing or strange table.
    const std::string ours = "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
                             "CREATE TABLE domains(id INTEGER PRIMARY KEY, name TEXT);"
                             "CREATE TABLE records(id INTEGER PRIMARY KEY, domain_id INTEGER);";
    struct Case {
        const char *label;
        std::string sql; // how the other program made its file
        // The end of the expected message, after the part that is the same for every case.
        std::string why;
    } cases[] = {
        {"a table of its own", "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('keep me')",
         "it holds the table notes, which is none of the sandbox's"},
        {"its own domains table", "CREATE TABLE domains(name TEXT); INSERT INTO domains VALUES('example.com')",
         "it lacks the sandbox's table meta"},
        {"in WAL mode", "PRAGMA journal_mode=WAL; CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('keep me')",
         "it holds the table notes, which is none of the sandbox's"},
        {"another format", ours + "INSERT INTO meta VALUES('format', 2)",
         "it is of format 2, this sandbox reads format 1"},
        {"no format", ours, "its meta table names no format"},
        {"another program's application id", "PRAGMA application_id=1234; CREATE TABLE t(x); DROP TABLE t",
         "its header names another program (application id 1234)"},
    };
    for (const Case &c : cases) {
        // The index of the case names the file, foreign-0.db for the first.
        const std::string file = TestPki::shared().folder() + "/foreign-" + std::to_string(&c - cases) + ".db";
        // A file left by an earlier run would make the CREATE TABLE statements fail.
        std::remove(file.c_str());
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, c.sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << c.label;
        // Closing the last connection also folds the WAL case's side file into the database and
        // removes it. The bytes read next are then complete, and a side file found later must come
        // from the sandbox.
        sqlite3_close(db);
        const std::string before = bytes_of(file);
        int status = 0;
        // The test creates no files a and b. The expected output speaks only of the state file, so
        // that has to be checked before the certificate and the key are missed.
        const std::string output = run_sandbox("--cert a --key b --state " + file, status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.label;
        EXPECT_EQ(output, "vexora-sandbox: " + file + " is not a state file of this sandbox: " + c.why + "\n")
            << c.label;
        // Compared inside EXPECT_TRUE, so a failure does not print the binary contents.
        EXPECT_TRUE(bytes_of(file) == before) << c.label << ": the file changed";
        EXPECT_FALSE(std::filesystem::exists(file + "-wal")) << c.label;
    }

    const std::string text = TestPki::shared().folder() + "/notes.txt";
    // The temporary stream is closed at the end of this statement, so all 2001 bytes are written
    // before the sandbox looks at them.
    std::ofstream(text) << std::string(2000, 'n') << "\n";
    int status = 0;
    const std::string output = run_sandbox("--cert a --key b --state " + text, status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output, "vexora-sandbox: " + text + " is not a state file of this sandbox: it is no SQLite database\n");
    EXPECT_EQ(bytes_of(text), std::string(2000, 'n') + "\n");

    // A file written before the sandbox marked its files in their header is still its own.
    SandboxProcess({"--state", state});
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(state.c_str(), &db), SQLITE_OK);
    // Zero is SQLite's default application id, the same as a header that was never marked.
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA application_id=0", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_NO_THROW(SandboxProcess({"--state", state}));
}

// With three domains at the start, limit.example is the fourth and one more gets code 24. Its two
// NS records plus a and b make four records, so c gets code 23 until b is removed.
TEST_F(SandboxState, LimitsPerAccountAnswerTheirCodes) {
    // The demo account starts with three domains; a new domain has its two NS records.
    SandboxProcess sandbox({"--max-domains", "4", "--max-records", "4"});
    use(sandbox);
    ASSERT_EQ(create_domain("limit.example"), texts::domain_added);
    EXPECT_EQ(read_result_code(call_api("Domain.Create", {{"domain", "one-more.example"}})), "24");
    const std::string domain = id_where(listed_domains(), 1, "limit.example");
    ASSERT_EQ(create_record(domain, "a", "A", "默认", "192.0.2.1", "0", "600"), texts::record_added);
    ASSERT_EQ(create_record(domain, "b", "A", "默认", "192.0.2.2", "0", "600"), texts::record_added);
    // Kept in a variable because the same request is sent twice: refused while the domain is full,
    // accepted once there is room.
    const std::vector<FormField> third{{"domain_id", domain},   {"sub_domain", "c"},    {"record_type", "A"},
                                       {"record_line", "默认"}, {"value", "192.0.2.3"}, {"mx", "0"},
                                       {"ttl", "600"}};
    EXPECT_EQ(read_result_code(call_api("Record.Create", third)), "23");
    const std::string b = id_where(listed_records(domain), 2, "b");
    EXPECT_EQ(modify_record(domain, b, "b", "A", "默认", "192.0.2.4", "0", "600"), texts::record_modified)
        << "a modification adds nothing";
    ASSERT_EQ(remove_record(domain, b), texts::record_removed);
    EXPECT_EQ(read_result_code(call_api("Record.Create", third)), "1");
    // The two NS records, a and c.
    EXPECT_EQ(listed_records(domain).row_count(), 4);
}

} // namespace
} // namespace vexora::test
