/*
 * Checks the journal of record changes as a file on disk. begin() appends a line and gives the
 * entry its id, finish() appends a second line with the result, and reading pairs the two by that
 * id; an entry without its second line is unfinished. The tests write through ChangeJournal,
 * sometimes damage the file by hand, and read it back either whole and oldest first with
 * read_journal, or newest first through a callback with scan_journal. Together they fix what has
 * to hold when writers run at once, a write fails, a line is torn or the file outgrows its size.
 */
#include "zone/change_journal.h"

#include "text/utf8_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using namespace vexora::zone;

namespace {

class ChangeJournalTest : public testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder's name, so the tests of this fixture do not touch
        // each other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("journal-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run may have left; a folder that does not exist is no error.
        std::filesystem::remove_all(folder);
        // The folder is made by the first write, below a parent that exists.
        path = (folder / "sub" / "journal.jsonl").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Before and after differ in type, line, value, TTL and state, so a mix-up of the two would
    // show. The id is left empty because begin() fills it in.
    static JournalEntry modify_entry() {
        JournalEntry entry;
        entry.program = "vexora-cli";
        entry.account = "demo@vexora.example";
        entry.domain_id = "7";
        entry.domain = "示例商店.中国";
        entry.action = "modify";
        // The fields are present, id, host, type, line, value, MX priority, TTL and enabled.
        entry.before = {true, "41", "www", "A", "默认", "192.0.2.1", "0", "600", true};
        // Text a journal line must survive: quotes, a line break, a tab, a control, a wide character.
        entry.after = {true, "41", "www", "TXT", "电信", "say \"hi\"\n\tthere\x1b[2J 𝄞", "0", "3600", false};
        return entry;
    }

    std::filesystem::path folder;
    std::string path;
};

TEST_F(ChangeJournalTest, AnEntryIsReadBackAsWrittenWithItsResultAndAnUnfinishedOneStaysUnfinished) {
    const ChangeJournal journal(path);
    std::string error;
    JournalEntry first = modify_entry();
    ASSERT_TRUE(journal.begin(first, error)) << error;
    JournalEntry second = modify_entry();
    second.action = "remove";
    // An empty record has present == false, which is how a removal says that nothing is left
    // afterwards.
    second.after = {};
    ASSERT_TRUE(journal.begin(second, error)) << error;
    // The first entry is finished after the second was begun, so its result can be matched by id
    // only, not by its place in the file.
    ASSERT_TRUE(journal.finish(first, JournalResult::unknown, "请求已发出", error)) << error;
    EXPECT_NE(first.entry, second.entry);

    const JournalRead read = read_journal(path);
    ASSERT_TRUE(read.error.empty()) << read.error;
    EXPECT_EQ(read.unreadable_lines, 0);
    ASSERT_EQ(read.entries.size(), 2u);
    const JournalEntry &back = read.entries[0];
    EXPECT_EQ(back.entry, first.entry);
    EXPECT_EQ(back.domain, "示例商店.中国");
    // modify_entry() gives the plain address, yet the fingerprint comes back.
    EXPECT_EQ(back.account, account_fingerprint("demo@vexora.example"));
    EXPECT_EQ(back.result, JournalResult::unknown);
    EXPECT_EQ(back.message, "请求已发出");
    EXPECT_FALSE(back.ended.empty());
    EXPECT_EQ(back.before.value, "192.0.2.1");
    EXPECT_EQ(back.after.value, first.after.value);
    EXPECT_EQ(back.after.line, "电信");
    EXPECT_FALSE(back.after.enabled);
    EXPECT_TRUE(back.before.enabled);
    // No end line was written for this one.
    EXPECT_EQ(read.entries[1].result, JournalResult::unfinished);
    EXPECT_TRUE(read.entries[1].before.present);
    EXPECT_FALSE(read.entries[1].after.present);
}

TEST_F(ChangeJournalTest, TheAccountIsKeptByFingerprintAndNoRawControlReachesTheFile) {
    const ChangeJournal journal(path);
    std::string error;
    JournalEntry entry = modify_entry();
    entry.account = account_fingerprint("demo@vexora.example");
    ASSERT_TRUE(journal.begin(entry, error)) << error;
    const std::optional<std::string> text = vexora::read_named_file(path);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("demo@vexora.example"), std::string::npos);
    EXPECT_NE(text->find(entry.account), std::string::npos);
    EXPECT_EQ(text->find('\x1b'), std::string::npos);
    // The value has a line break of its own, so exactly one newline shows that it was escaped and
    // that one begin() is one line.
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 1);
    // The address as sent: another byte is another account.
    EXPECT_NE(account_fingerprint("Demo@vexora.example"), entry.account);
    EXPECT_EQ(read_journal(path).entries.at(0).account, entry.account);
}

TEST_F(ChangeJournalTest, ALineOfTheEarlierVersionIsReadWithEveryFieldAndItsAddressAsAFingerprint) {
    // The journal makes its folder on its first write, but a plain stream does not, so the test
    // has to make it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(vexora::utf8_path(path), std::ios::binary)
        << R"({"event":"begin","entry":"e1","time":"2026-12-01T10:00:00Z","program":"vexora-client",)"
        << R"("account":"demo@vexora.example","domain_id":"7","domain":"\u793a\u4f8b.cn","action":"modify",)"
        << R"("before":{"id":"41","host":"www","type":"A","line":"默认","value":"192.0.2.1","ttl":"600",)"
        << R"("enabled":"yes"},"after":{"id":"41","host":"www","type":"A","line":"默认","value":"192.0.2.2",)"
        << R"("mx":"0","ttl":"600","enabled":"no"}})"
        << "\n"
        << R"({"event":"end","entry":"e1","time":"2026-12-01T10:00:01Z","result":"done","message":"修改记录成功"})"
        << "\n";
    const JournalRead read = read_journal(path);
    EXPECT_EQ(read.unreadable_lines, 0);
    ASSERT_EQ(read.entries.size(), 1u);
    const JournalEntry &e = read.entries[0];
    EXPECT_EQ(e.account, account_fingerprint("demo@vexora.example"));
    EXPECT_EQ(e.domain, "示例.cn");
    EXPECT_EQ(e.program, "vexora-client");
    EXPECT_EQ(e.time, "2026-12-01T10:00:00Z");
    EXPECT_EQ(e.ended, "2026-12-01T10:00:01Z");
    EXPECT_EQ(e.result, JournalResult::done);
    EXPECT_EQ(e.message, "修改记录成功");
    EXPECT_EQ(e.before.ttl, "600");
    EXPECT_TRUE(e.before.enabled);
    EXPECT_EQ(e.after.value, "192.0.2.2");
    EXPECT_EQ(e.after.mx, "0");
    EXPECT_FALSE(e.after.enabled);
}

TEST_F(ChangeJournalTest, ATornOrForeignLineIsCountedAndTheRestStillRead) {
    const ChangeJournal journal(path);
    std::string error;
    JournalEntry entry = modify_entry();
    ASSERT_TRUE(journal.begin(entry, error)) << error;
    {
        // The inner block closes the stream, so these lines are in the file before finish()
        // appends the real end.
        std::ofstream out(vexora::utf8_path(path), std::ios::app | std::ios::binary);
        out << "{\"event\":\"begin\",\"entry\":\"x\",\"ti\n"                    // cut by a crash
            << "not json at all\n"                                              // an edit
            << "{\"event\":\"end\",\"entry\":\"nobody\",\"result\":\"done\"}\n" // an end without begin
            << "{\"event\":\"end\",\"entry\":\"" << entry.entry << "\",\"result\":\"maybe\"}\n";
    }
    ASSERT_TRUE(journal.finish(entry, JournalResult::done, "修改记录成功", error)) << error;
    const JournalRead read = read_journal(path);
    // The fourth bad line names the real entry but has an unknown result. It is counted like the
    // others and leaves the entry open for the valid end that follows.
    EXPECT_EQ(read.unreadable_lines, 4);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].result, JournalResult::done);
}

TEST_F(ChangeJournalTest, WritersAtOnceNeverInterleaveTheirLines) {
    constexpr int writers = 8, each = 50;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&] {
            // Each thread has a journal object of its own on the same path, so a lock inside one
            // object would not be enough to pass. The first writers also race to make the folder.
            const ChangeJournal journal(path);
            for (int i = 0; i < each; ++i) {
                JournalEntry entry = modify_entry();
                // Makes each begin line longer than 3000 bytes, so that a line written in pieces
                // would be likely to get another one into its middle.
                entry.after.value = std::string(3000, 'v');
                std::string error;
                ASSERT_TRUE(journal.begin(entry, error)) << error;
                ASSERT_TRUE(journal.finish(entry, JournalResult::done, "ok", error)) << error;
            }
        });
    for (std::thread &t : threads)
        t.join();
    const JournalRead read = read_journal(path);
    EXPECT_EQ(read.unreadable_lines, 0);
    // 8 writers with 50 entries each make 400 entries from 800 lines.
    EXPECT_EQ(read.entries.size(), static_cast<size_t>(writers * each));
    for (const JournalEntry &entry : read.entries)
        ASSERT_EQ(entry.result, JournalResult::done) << entry.entry;
}

// Not even the folder exists here, since SetUp only works out the path.
TEST_F(ChangeJournalTest, AMissingFileIsAnEmptyJournal) {
    const JournalRead read = read_journal(path);
    EXPECT_TRUE(read.error.empty());
    EXPECT_TRUE(read.entries.empty());
}

#ifndef _WIN32
TEST_F(ChangeJournalTest, AWriteTheDiskCutsShortIsTakenBackAndALineTornByACrashEndsBeforeTheNext) {
    const ChangeJournal journal(path);
    std::string error;
    JournalEntry first = modify_entry();
    ASSERT_TRUE(journal.begin(first, error)) << error;
    const auto size = std::filesystem::file_size(path);
    {
        // A file size limit stands in for a full disk: the write goes half-way, then fails.
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with an
        // error the journal can handle.
        const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit cut = old;
        // Leaves room for 40 more bytes, fewer than an entry needs. Only the soft limit is
        // lowered, so it can be raised again below without special rights.
        cut.rlim_cur = size + 40;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
        JournalEntry second = modify_entry();
        // An EXPECT, not an ASSERT: the test has to go on to the lines that restore the limit and
        // the signal.
        EXPECT_FALSE(journal.begin(second, error));
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, ignored);
    }
    // The 40 bytes that did fit are gone again.
    EXPECT_EQ(std::filesystem::file_size(path), size);
    // A writer killed mid-line leaves a fragment without its newline.
    std::ofstream(vexora::utf8_path(path), std::ios::app | std::ios::binary) << R"({"event":"begin","entry":"cut)";
    JournalEntry third = modify_entry();
    // begin() has to end the torn line first. Appended straight to the fragment, the new entry
    // would be unreadable together with it.
    ASSERT_TRUE(journal.begin(third, error)) << error;
    ASSERT_TRUE(journal.finish(third, JournalResult::done, "修改记录成功", error)) << error;
    const JournalRead read = read_journal(path);
    // Only the fragment counts: the write that was cut short left nothing behind.
    EXPECT_EQ(read.unreadable_lines, 1);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[1].entry, third.entry);
    EXPECT_EQ(read.entries[1].result, JournalResult::done);
}

TEST_F(ChangeJournalTest, OnlyARegularFileOfTheUserIsWrittenOrRead) {
    std::filesystem::create_directories(folder / "sub");
    const std::filesystem::path target = folder / "elsewhere";
    std::ofstream(target) << "";
    struct Case {
        const char *name;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"symbolic link", [&] { std::filesystem::create_symlink(target, path); }},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"folder", [&] { std::filesystem::create_directory(path); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // For a symbolic link this removes the link and not its target, which is checked again in
        // each round.
        std::filesystem::remove_all(path);
        c.make();
        std::string error;
        JournalEntry entry = modify_entry();
        EXPECT_FALSE(ChangeJournal(path).begin(entry, error));
        EXPECT_FALSE(error.empty());
        // Still empty, so the write was not passed on through the link.
        EXPECT_EQ(std::filesystem::file_size(target), 0u);
        // Reading has to refuse as well: an ordinary blocking open of the FIFO would wait for a
        // process at its other end.
        EXPECT_FALSE(read_journal(path).error.empty());
    }
}
#endif

TEST_F(ChangeJournalTest, PastItsSizeTheJournalMovesAsideAndBothAreReadNewestFirst) {
    // A limit of 4000 bytes is passed several times by twelve entries with values of 500
    // characters each.
    const ChangeJournal journal(path, 4000);
    std::string error;
    std::vector<std::string> ids;
    JournalEntry across;
    for (int i = 0; i < 12; ++i) {
        JournalEntry entry = modify_entry();
        entry.after.value = std::string(500, 'a' + i);
        ASSERT_TRUE(journal.begin(entry, error)) << error;
        if (i == 10)
            across = entry; // ended after the next rotation
        else
            ASSERT_TRUE(journal.finish(entry, JournalResult::done, "ok", error)) << error;
        ids.push_back(entry.entry);
    }
    // The begin and end of this entry may lie in different files, and the scan still has to bring
    // them together.
    ASSERT_TRUE(journal.finish(across, JournalResult::unknown, "", error)) << error;
    EXPECT_TRUE(std::filesystem::exists(older_journal_path(path)));
    // The 2000 bytes on top leave room for lines that reach past the limit.
    EXPECT_LT(std::filesystem::file_size(path), 4000u + 2000u);
    std::vector<JournalEntry> seen;
    const JournalScan scan = scan_journal(path, [&](JournalEntry &&entry) {
        seen.push_back(std::move(entry));
        // Returning true asks for the next entry.
        return true;
    });
    EXPECT_TRUE(scan.error.empty()) << scan.error;
    // The two newest files hold the newest entries, in order; the oldest are gone.
    ASSERT_GE(seen.size(), 3u);
    ASSERT_LT(seen.size(), ids.size());
    // The newest comes first: seen[0] is ids[11], seen[1] is ids[10], and so on without a gap.
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].entry, ids[ids.size() - 1 - i]);
    const auto found = std::find_if(seen.begin(), seen.end(), [&](const auto &e) { return e.entry == across.entry; });
    ASSERT_NE(found, seen.end());
    EXPECT_EQ(found->result, JournalResult::unknown);
}

TEST_F(ChangeJournalTest, AScanStopsWhenToldAndPassesOverALineTooLongToBeAnEntry) {
    const ChangeJournal journal(path);
    std::string error;
    JournalEntry old = modify_entry(), newer = modify_entry();
    ASSERT_TRUE(journal.begin(old, error)) << error;
    // A single line of 3 MiB between the two entries.
    std::ofstream(vexora::utf8_path(path), std::ios::app | std::ios::binary) << std::string(3 << 20, 'x') << "\n";
    ASSERT_TRUE(journal.begin(newer, error)) << error;
    std::vector<std::string> seen;
    EXPECT_EQ(scan_journal(path,
                           [&](JournalEntry &&entry) {
                               seen.push_back(entry.entry);
                               // Stops after the newest entry, before the long line is reached,
                               // which is why no unreadable line is counted.
                               return false;
                           })
                  .unreadable_lines,
              0);
    EXPECT_EQ(seen, std::vector<std::string>{newer.entry});
    const JournalRead read = read_journal(path);
    // The full read does meet the long line, counts it once and still finds the older entry before
    // it.
    EXPECT_EQ(read.unreadable_lines, 1);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].entry, old.entry);
}

} // namespace
