#include "api_fixture.h"

#include "api/list_domains.h"
#include "api/row_table.h"

using namespace vexora;

using ListDomainsTest = vexora::test::ApiTest;

namespace {
std::string item(const std::string &id, const std::string &name, const std::string &status,
                 const std::string &records = "3", const std::string &group = "1") {
    return "    <item>\n      <id>" + id + "</id>\n      <name>" + name +
           "</name>\n      <grade>D_Free</grade>\n"
           "      <status>" +
           status + "</status>\n      <ttl>600</ttl>\n      <records>" + records + "</records>\n      <group_id>" +
           group + "</group_id>\n    </item>\n";
}
} // namespace

TEST_F(ListDomainsTest, ScansItemsAfterTheSuccessCode) {
    struct Case {
        std::string name, reply;
        std::vector<RowTable::Row> rows;
    };
    const std::vector<Case> cases = {
        {"refused", code_reply("-1"), {}},
        {"other code", code_reply("10"), {}},
        {"no item", code_reply("1", "  <domains></domains>\n"), {}},
        {"two items",
         code_reply("1", "  <domains>\n" + item("10", "例子.cn", "enable", "5", "0") + item("11", "b.com", "pause") +
                             "  </domains>\n"),
         {{"10", "例子.cn", "正常", "5", "0"}, {"11", "b.com", "暂停", "3", "1"}}},
        {"status words",
         code_reply("1", item("1", "a", "Enable") + item("2", "b", "") + item("3", "c", "enabled")),
         {{"1", "a", "暂停", "3", "1"}, {"2", "b", "暂停", "3", "1"}, {"3", "c", "暂停", "3", "1"}}},
        {"values taken as they stand",
         code_reply("1", item("7", "a&amp;b <![CDATA[x]]>", "enable", "", "")),
         {{"7", "a&amp;b <![CDATA[x]]>", "正常", "", ""}}},
        {"capital tags", code_reply("1", "<ITEM><ID>1</ID><NAME>a</NAME></ITEM>"), {}},
        {"listing before the code is not read", item("1", "a", "enable") + code_reply("1"), {}},
        {"an id without an end tag anywhere after it ends the scan",
         code_reply("1", item("1", "a", "enable") + "<item><id>2<name>b</name></item>"),
         {{"1", "a", "正常", "3", "1"}}},
        {"a missing element ends the scan",
         code_reply("1", item("1", "a", "enable") + "<item><id>2</id><name>b</name></item>"),
         {{"1", "a", "正常", "3", "1"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.reply_body(c.reply);
        RowTable rows;
        rows.append_row({"stale"});
        EXPECT_TRUE(list_domains(rows));
        EXPECT_EQ(std::vector<RowTable::Row>(rows.rows().begin(), rows.rows().end()), c.rows);
        EXPECT_EQ(client_state().account, "user@example.com");
    }
}

TEST_F(ListDomainsTest, NoReplyClearsTheCredentials) {
    server.reply_body("");
    RowTable rows;
    rows.append_row({"stale"});
    EXPECT_FALSE(list_domains(rows));
    EXPECT_EQ(rows.row_count(), 0);
    EXPECT_TRUE(credentials_cleared());
}

TEST_F(ListDomainsTest, PendingEventsRunAfterTheClearAndBeforeTheRequest) {
    server.reply_body(code_reply("1", item("1", "a", "enable")));
    RowTable rows;
    rows.append_row({"stale"});
    int calls = 0;
    rows.on_process_pending_events = [&] {
        ++calls;
        EXPECT_EQ(rows.row_count(), 0);
        EXPECT_EQ(server.request_count(), 0u);
    };
    list_domains(rows);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rows.row_count(), 1);
}

TEST_F(ListDomainsTest, OutcomeTellsARefusalFromAnEmptyAccount) {
    RowTable rows;
    server.reply_body(code_reply("1"));
    EXPECT_EQ(list_domains_outcome(rows), DomainListOutcome::listed);
    server.reply_body(code_reply("-1"));
    EXPECT_EQ(list_domains_outcome(rows), DomainListOutcome::refused);
    server.reply_body("");
    EXPECT_EQ(list_domains_outcome(rows), DomainListOutcome::no_reply);
}
