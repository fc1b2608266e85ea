/*
 * Checks a journal of record changes by writing it through ChangeJournal and reading the same path
 * back with read_journal. begin appends one line and gives the entry its identifier; finish later
 * appends the result under that identifier, so it needs the same object that begin filled in. The
 * reader joins the two lines into one entry, which stays unfinished while no valid end line names
 * it.
 */
#include "zone/change_journal.h"

#include "text/utf8_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace vexora::zone;

namespace {

class ChangeJournalTest : public testing::Test {
protected:
    // The test's own name is part of the folder's, so that tests run side by side in separate
    // processes do not remove each other's journal.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("journal-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reached TearDown; since writes append, its leftover lines
        // would add to the counts asserted here.
        std::filesystem::remove_all(folder);
        // The folder is made by the first write, below a parent that exists.
        path = (folder / "sub" / "journal.jsonl").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    static JournalEntry modify_entry() {
        JournalEntry entry;
        entry.program = "vexora-cli";
        entry.account = "demo@vexora.example";
        entry.domain_id = "7";
        entry.domain = "示例商店.中国";
        entry.action = "modify";
        // Filled by position: the first flag is present, the fifth field line, the sixth value and
        // the last flag enabled.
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
    // Resetting the record clears its present flag, which is how a removal says that nothing is
    // left afterwards.
    second.after = {};
    ASSERT_TRUE(journal.begin(second, error)) << error;
    // The file now holds begin, begin, end: the end line does not follow its own begin, so only
    // the identifier can pair them.
    ASSERT_TRUE(journal.finish(first, JournalResult::unknown, "请求已发出", error)) << error;
    EXPECT_NE(first.entry, second.entry);

    const JournalRead read = read_journal(path);
    ASSERT_TRUE(read.error.empty()) << read.error;
    EXPECT_EQ(read.unreadable_lines, 0);
    ASSERT_EQ(read.entries.size(), 2u);
    const JournalEntry &back = read.entries[0];
    EXPECT_EQ(back.entry, first.entry);
    EXPECT_EQ(back.domain, "示例商店.中国");
    EXPECT_EQ(back.account, "demo@vexora.example");
    EXPECT_EQ(back.result, JournalResult::unknown);
    EXPECT_EQ(back.message, "请求已发出");
    EXPECT_FALSE(back.ended.empty());
    EXPECT_EQ(back.before.value, "192.0.2.1");
    EXPECT_EQ(back.after.value, first.after.value);
    EXPECT_EQ(back.after.line, "电信");
    EXPECT_FALSE(back.after.enabled);
    EXPECT_TRUE(back.before.enabled);
    EXPECT_EQ(read.entries[1].result, JournalResult::unfinished);
    EXPECT_TRUE(read.entries[1].before.present);
    EXPECT_FALSE(read.entries[1].after.present);
}

TEST_F(ChangeJournalTest, NoPasswordAndNoRawControlReachTheFile) {
    const ChangeJournal journal(path);
    std::string error;
    JournalEntry entry = modify_entry();
    ASSERT_TRUE(journal.begin(entry, error)) << error;
    const std::optional<std::string> text = vexora::read_named_file(path);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("password"), std::string::npos);
    EXPECT_EQ(text->find('\x1b'), std::string::npos);
    // The value holds a line break of its own, so a count of one shows that it was escaped;
    // written raw, it would split the entry in two.
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 1);
}

TEST_F(ChangeJournalTest, ATornOrForeignLineIsCountedAndTheRestStillRead) {
    const ChangeJournal journal(path);
    std::string error;
    JournalEntry entry = modify_entry();
    ASSERT_TRUE(journal.begin(entry, error)) << error;
    {
        // Appending keeps the begin line already written, and the enclosing block closes the
        // stream so that these lines are on disk before finish adds its own.
        std::ofstream out(vexora::utf8_path(path), std::ios::app | std::ios::binary);
        out << "{\"event\":\"begin\",\"entry\":\"x\",\"ti\n"                    // cut by a crash
            << "not json at all\n"                                              // an edit
            << "{\"event\":\"end\",\"entry\":\"nobody\",\"result\":\"done\"}\n" // an end without begin
            << "{\"event\":\"end\",\"entry\":\"" << entry.entry << "\",\"result\":\"maybe\"}\n";
    }
    ASSERT_TRUE(journal.finish(entry, JournalResult::done, "修改记录成功", error)) << error;
    const JournalRead read = read_journal(path);
    // The last line names the real entry but has an unknown result: it is counted with the other
    // three and does not close the entry, which finish still can.
    EXPECT_EQ(read.unreadable_lines, 4);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].result, JournalResult::done);
}

TEST_F(ChangeJournalTest, WritersAtOnceNeverInterleaveTheirLines) {
    constexpr int writers = 8, each = 50;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&] {
            // Each thread opens its own journal on the shared path, so a lock held inside one
            // object could not keep the lines apart.
            const ChangeJournal journal(path);
            for (int i = 0; i < each; ++i) {
                JournalEntry entry = modify_entry();
                entry.after.value = std::string(3000, 'v');
                std::string error;
                // A failed ASSERT leaves only this thread's lambda; the entries it then never
                // writes show up in the total of 8 * 50 = 400 below.
                ASSERT_TRUE(journal.begin(entry, error)) << error;
                ASSERT_TRUE(journal.finish(entry, JournalResult::done, "ok", error)) << error;
            }
        });
    for (std::thread &t : threads)
        t.join();
    const JournalRead read = read_journal(path);
    EXPECT_EQ(read.unreadable_lines, 0);
    EXPECT_EQ(read.entries.size(), static_cast<size_t>(writers * each));
    for (const JournalEntry &entry : read.entries)
        ASSERT_EQ(entry.result, JournalResult::done) << entry.entry;
}

TEST_F(ChangeJournalTest, AMissingFileIsAnEmptyJournal) {
    const JournalRead read = read_journal(path);
    EXPECT_TRUE(read.error.empty());
    EXPECT_TRUE(read.entries.empty());
}

} // namespace
