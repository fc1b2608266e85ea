/*
 * Exercises list_records from a scripted reply to the finished table. A typical test builds Record
 * values, renders them with record_list_reply, gives the text to the fixture's server, then calls
 * list_records and compares the cells. The checks cover row order, cell layout, the unwrapping of
 * CDATA sections, and which records survive odd or unfinished values. Failed calls are covered
 * too: the table ends up empty, and the shared client state loses its credentials only when a
 * reply came with a code other than success.
 */
#include "api_fixture.h"

#include "api/list_records.h"
#include "api/row_table.h"
#include "regex/regex_matcher.h"

using namespace vexora;

using ListRecordsTest = vexora::test::ApiTest;

namespace {

using Record = vexora::test::RecordEntry;
using vexora::test::record_list_reply;
using vexora::test::ReplyLayout;

std::vector<std::string> first_cells(const RowTable &rows) {
    std::vector<std::string> ids;
    for (const auto &row : rows.rows())
        ids.push_back(row.at(0));
    return ids;
}

} // namespace

TEST_F(ListRecordsTest, RowsComeInTheOrderOfInsertingAtPositionOne) {
    struct Case {
        int records;
        std::vector<std::string> order;
    };
    // Once there is a first row, a new one goes in at index 1. With three records the table grows
    // as 1, then 1 2, then 1 3 2: the first record keeps row 0 and the rest appear in reverse.
    // Later tests index their rows by this order.
    for (const Case &c : {Case{0, {}}, Case{1, {"1"}}, Case{2, {"1", "2"}}, Case{3, {"1", "3", "2"}},
                          Case{5, {"1", "5", "4", "3", "2"}}}) {
        std::vector<Record> records;
        for (int i = 1; i <= c.records; ++i)
            records.push_back({std::to_string(i)});
        server.reply_body(record_list_reply(records));
        RowTable rows;
        EXPECT_TRUE(list_records("9", rows));
        EXPECT_EQ(first_cells(rows), c.order) << c.records << " records";
    }
}

TEST_F(ListRecordsTest, CellsFollowTheColumnLayout) {
    server.reply_body(
        record_list_reply({{"71", "mail", "<![CDATA[电信]]>", "MX", "3600", "<![CDATA[mx.example.]]>", "10", "0"}}));
    RowTable rows;
    ASSERT_TRUE(list_records("9", rows));
    ASSERT_EQ(rows.row_count(), 1);
    // The two orders differ: a Record goes id, host, line, type, TTL, value, MX, enabled, while a
    // row goes id, line, host, value, type, MX, TTL, status.
    EXPECT_EQ(rows.rows()[0], (RowTable::Row{"71", "电信", "mail", "mx.example.", "MX", "10", "3600", "禁用"}));
}

TEST_F(ListRecordsTest, MarkersAndStatusWords) {
    struct Case {
        std::string line, value, enabled;
        std::string line_cell, value_cell, status_cell;
    };
    const std::vector<Case> cases = {
        {"默认", "1.2.3.4", "1", "默认", "1.2.3.4", "正常"},
        // Every section is unwrapped, so the cell is the stored text; text outside the sections
        // stays as it is (the markers are case-sensitive).
        {"<![CDATA[默认]]>", "<![CDATA[a]]><![CDATA[b]]>", "0", "默认", "ab", "禁用"},
        {"<![CDATA[默认]]>", "<![CDATA[a]]]]><![CDATA[>b]]>", "1", "默认", "a]]>b", "正常"},
        {"<![cdata[默认]]>", "x]]>y]]>", "", "<![cdata[默认]]>", "x]]>y]]>", "禁用"},
        {"默认", "pre<![CDATA[ mid ]]>post", "1", "默认", "pre mid post", "正常"},
        {"默认", "<![CDATA[a<![CDATA[b]]>", "1", "默认", "a<![CDATA[b", "正常"},
        // Sections are read whole: tags and line breaks inside them are the value's text.
        {"默认", "<![CDATA[a</value>b]]>", "1", "默认", "a</value>b", "正常"},
        {"默认", "<![CDATA[<mx>5</mx></value><mx>1</mx>]]>", "1", "默认", "<mx>5</mx></value><mx>1</mx>", "正常"},
        {"默认", "<![CDATA[line one\nline two]]>", "1", "默认", "line one\nline two", "正常"},
        {"默认", "1", "01", "默认", "1", "禁用"},
        {"默认", "1", "true", "默认", "1", "禁用"},
    };
    for (const Case &c : cases) {
        Record r{"5"};
        r.line = c.line;
        r.value = c.value;
        r.enabled = c.enabled;
        server.reply_body(record_list_reply({r}));
        RowTable rows;
        ASSERT_TRUE(list_records("9", rows));
        ASSERT_EQ(rows.row_count(), 1) << c.value;
        EXPECT_EQ(rows.cell(0, 1), c.line_cell);
        EXPECT_EQ(rows.cell(0, 3), c.value_cell);
        // The flag is compared as text: only "1" gives 正常, while "0", "01", "true" and an empty
        // flag give 禁用.
        EXPECT_EQ(rows.cell(0, 7), c.status_cell);
    }
}

TEST_F(ListRecordsTest, ValuesWithBlanksAreListed) {
    Record spf{"1", "@", "<![CDATA[默认]]>", "TXT", "600", "<![CDATA[v=spf1 include:mail.example ~all]]>"};
    Record plain{"2", "@", "默认", "TXT", "600", "v=spf1 include:mail.example ~all"};
    server.reply_body(record_list_reply({spf, plain, Record{"3"}}));
    RowTable rows;
    ASSERT_TRUE(list_records("9", rows));
    ASSERT_EQ(rows.row_count(), 3);
    EXPECT_EQ(rows.cell(0, 3), "v=spf1 include:mail.example ~all");
    EXPECT_EQ(rows.cell(2, 3), "v=spf1 include:mail.example ~all");
}

TEST_F(ListRecordsTest, RecordsOnOneLineAreEachListedOnce) {
    // No white space anywhere: every record must end at its own end tags, not run into the next.
    server.reply_body(record_list_reply({Record{"1"}, Record{"2"}, Record{"3"}}, ReplyLayout::compact));
    RowTable rows;
    ASSERT_TRUE(list_records("9", rows));
    EXPECT_EQ(first_cells(rows), (std::vector<std::string>{"1", "3", "2"}));
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(rows.cell(r, 3), "192.0.2.1");
}

TEST_F(ListRecordsTest, TagTextInsideASectionNeitherHidesNorMergesRecords) {
    Record tricky{"2"};
    tricky.value = "<![CDATA[a</value>b]]>";
    Record split{"3"};
    // The usual way to carry "]]>" in CDATA: one section ends after "]]" and the next starts with
    // ">", so joining their texts gives a]]>b.
    split.value = "<![CDATA[a]]]]><![CDATA[>b]]>";
    for (const ReplyLayout layout : {ReplyLayout::indented, ReplyLayout::compact}) {
        server.reply_body(record_list_reply({Record{"1"}, tricky, split, Record{"4"}}, layout));
        RowTable rows;
        ASSERT_TRUE(list_records("9", rows));
        // Insertion at index 1 puts tricky, the second record, in row 3 and split in row 2.
        EXPECT_EQ(first_cells(rows), (std::vector<std::string>{"1", "4", "3", "2"}));
        EXPECT_EQ(rows.cell(3, 3), "a</value>b");
        EXPECT_EQ(rows.cell(2, 3), "a]]>b");
        EXPECT_EQ(rows.cell(1, 3), "192.0.2.1");
    }
}

TEST_F(ListRecordsTest, ASectionThatNeverEndsNeitherHidesNorMergesTheRecordsAfterIt) {
    // R1's value opens a section and never closes it; R2's value is plain, or holds a section of
    // its own whose end R1's must not borrow. Every record is listed with its own cells.
    Record unended{"2", "www", "<![CDATA[默认]]>", "A", "600", "<![CDATA[192.0.2.2"};
    Record mx{"3", "mail", "<![CDATA[电信]]>", "MX", "3600", "<![CDATA[mx.example.]]>", "10", "0"};
    Record plain{"3", "ftp", "默认", "A", "600", "192.0.2.3"};
    Record tagged{"4"};
    tagged.value = "<![CDATA[a</value>b]]>";
    struct Case {
        const char *name;
        std::vector<Record> records;
        std::vector<RowTable::Row> rows;
    };
    const RowTable::Row r0{"1", "默认", "www", "192.0.2.1", "A", "0", "600", "正常"};
    // Its lone opening is removed, as the first opening always is.
    const RowTable::Row r1{"2", "默认", "www", "192.0.2.2", "A", "0", "600", "正常"};
    const std::vector<Case> cases = {
        {"a plain value after it",
         {Record{"1"}, unended, plain},
         {r0, {"3", "默认", "ftp", "192.0.2.3", "A", "0", "600", "正常"}, r1}},
        {"a section after it",
         {Record{"1"}, unended, mx},
         {r0, {"3", "电信", "mail", "mx.example.", "MX", "10", "3600", "禁用"}, r1}},
        {"tag text in a closed section after it",
         {unended, tagged},
         {r1, {"4", "默认", "www", "a</value>b", "A", "0", "600", "正常"}}},
    };
    for (const ReplyLayout layout : {ReplyLayout::indented, ReplyLayout::compact})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            server.reply_body(record_list_reply(c.records, layout));
            RowTable rows;
            ASSERT_TRUE(list_records("9", rows));
            EXPECT_EQ(std::vector<RowTable::Row>(rows.rows().begin(), rows.rows().end()), c.rows);
        }
}

TEST_F(ListRecordsTest, TheMatcherKeepsNoCopyOfTheListAfterwards) {
    server.reply_body(record_list_reply({Record{"1"}, Record{"2"}}));
    RowTable rows;
    ASSERT_TRUE(list_records("9", rows));
    EXPECT_EQ(rows.row_count(), 2);
    // Submatches left in the program-wide matcher would keep the reply's text in memory after the
    // call has returned.
    EXPECT_EQ(vexora::shared_matcher->submatch_count(1), 0);
    EXPECT_EQ(vexora::shared_matcher->match_text(1), "");
}

TEST_F(ListRecordsTest, AValueDoesNotReachAcrossALineBreak) {
    Record broken{"1"};
    // A line break inside a CDATA section is part of the value, but a bare one is not accepted:
    // record 1 is dropped and record 2 is still listed.
    broken.value = "first\nsecond";
    server.reply_body(record_list_reply({broken, Record{"2"}}));
    RowTable rows;
    ASSERT_TRUE(list_records("9", rows));
    EXPECT_EQ(first_cells(rows), (std::vector<std::string>{"2"}));
}

TEST_F(ListRecordsTest, AnyCodeButSuccessClearsTheCredentials) {
    for (const std::string code : {"-1", "6", "01", ""}) {
        // Filled again in each round, because the failed call of the round before has cleared
        // them.
        client_state().account = "user@example.com";
        client_state().password = "pw";
        server.reply_body(record_list_reply({Record{"1"}}, ReplyLayout::indented, code));
        RowTable rows;
        // With a row already present, the count of 0 below shows that a failed call empties the
        // table instead of leaving old rows.
        rows.append_row({"stale"});
        EXPECT_FALSE(list_records("9", rows)) << code;
        EXPECT_EQ(rows.row_count(), 0);
        EXPECT_TRUE(credentials_cleared()) << code;
    }
}

TEST_F(ListRecordsTest, NoReplyKeepsTheCredentials) {
    // An empty body counts as no reply at all. The service has not refused the login, so the
    // credentials stay for another try.
    server.reply_body("");
    RowTable rows;
    rows.append_row({"stale"});
    EXPECT_FALSE(list_records("9", rows));
    EXPECT_EQ(rows.row_count(), 0);
    EXPECT_FALSE(credentials_cleared());
}
