/*
 * Feeds scripted replies to the domain listing and checks the rows, the outcome and what becomes
 * of the credentials. A test sets the reply on the fixture's server, calls list_domains or
 * fetch_domain_list, then reads the result, the table passed in or client_state(). Because a
 * refusal or a missing reply clears the credentials, the tests that loop over replies set them
 * anew for each case.
 */
#include "api_fixture.h"

#include "api/list_domains.h"
#include "api/row_table.h"

using namespace vexora;

using ListDomainsTest = vexora::test::ApiTest;

using vexora::test::code_reply;
using vexora::test::domain_list_reply;
using vexora::test::ReplyLayout;

TEST_F(ListDomainsTest, ScansItemsAfterTheSuccessCode) {
    struct Case {
        std::string name, reply;
        std::vector<RowTable::Row> rows;
    };
    // Entries that give only id and name take status, record count and group from the reply
    // builder, hence 正常, 2 and 1 in their rows. Only the exact word enable becomes 正常; pause,
    // Enable, enabled and an empty status become 暂停.
    const std::vector<Case> cases = {
        {"refused", code_reply("-1"), {}},
        {"other code", code_reply("10"), {}},
        {"no item", domain_list_reply({}), {}},
        {"two items",
         domain_list_reply({{"10", "例子.cn", "enable", "5", "0"}, {"11", "b.com", "pause"}}),
         {{"10", "例子.cn", "正常", "5", "0"}, {"11", "b.com", "暂停", "2", "1"}}},
        {"one line",
         domain_list_reply({{"10", "a"}, {"11", "b"}}, ReplyLayout::compact),
         {{"10", "a", "正常", "2", "1"}, {"11", "b", "正常", "2", "1"}}},
        {"status words",
         domain_list_reply({{"1", "a", "Enable"}, {"2", "b", ""}, {"3", "c", "enabled"}}),
         {{"1", "a", "暂停", "2", "1"}, {"2", "b", "暂停", "2", "1"}, {"3", "c", "暂停", "2", "1"}}},
        {"values taken as they stand",
         domain_list_reply({{"7", "a&amp;b <![CDATA[x]]>", "enable", "", ""}}),
         {{"7", "a&amp;b <![CDATA[x]]>", "正常", "", ""}}},
        {"capital tags", code_reply("1", "<ITEM><ID>1</ID><NAME>a</NAME></ITEM>"), {}},
        {"listing before the code is not read",
         "<item><id>1</id><name>a</name><status>enable</status><records>2</records><group_id>1</group_id></item>" +
             code_reply("1"),
         {}},
        // The root's end tag after it: a reply cut short is no reply at all.
        {"an id without an end tag anywhere after it ends the scan",
         domain_list_reply({{"1", "a"}, {"2", "b"}}, ReplyLayout::broken) + "</vexora>",
         {{"1", "a", "正常", "2", "1"}}},
        {"a missing element ends the scan",
         domain_list_reply({{"1", "a"}}) + "<item><id>2</id><name>b</name></item>",
         {{"1", "a", "正常", "2", "1"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.reply_body(c.reply);
        RowTable rows;
        // A row from an earlier listing must be gone even when the code refuses, where the
        // expected table is empty.
        rows.append_row({"stale"});
        client_state().account = "user@example.com";
        // A refusal counts as true here as well; list_domains gives false when no reply came.
        EXPECT_TRUE(list_domains(rows));
        EXPECT_EQ(std::vector<RowTable::Row>(rows.rows().begin(), rows.rows().end()), c.rows);
        // Only a code other than "1" refuses the credentials.
        const bool refused = c.name == "refused" || c.name == "other code";
        EXPECT_EQ(client_state().account, refused ? "" : "user@example.com");
    }
}

TEST_F(ListDomainsTest, ARefusalCarriesTheMessageOfItsCode) {
    struct Case {
        std::string reply;
        DomainListOutcome outcome;
        std::string message;
    };
    // A reply without a code is refused like one with an unknown code. The code's tag may be in
    // capitals, while capital item tags leave the table empty in the test above.
    const std::vector<Case> cases = {
        {code_reply("-1"), DomainListOutcome::refused, "账号验证失败"},
        {code_reply("10"), DomainListOutcome::refused, "未知错误"},
        {"<html>busy</html>", DomainListOutcome::refused, "未知错误"},
        {"<CODE>1</CODE>", DomainListOutcome::listed, ""},
        {"", DomainListOutcome::no_reply, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        server.reply_body(c.reply);
        client_state().account = "user@example.com";
        client_state().password = "secret";
        RowTable rows;
        const DomainListResult result = fetch_domain_list(rows);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(credentials_cleared(), c.outcome != DomainListOutcome::listed);
    }
}

// Unlike list_records, which keeps the credentials when no reply comes, the domain listing drops
// them together with the old rows.
TEST_F(ListDomainsTest, NoReplyClearsTheCredentials) {
    server.reply_body("");
    RowTable rows;
    rows.append_row({"stale"});
    EXPECT_FALSE(list_domains(rows));
    EXPECT_EQ(rows.row_count(), 0);
    EXPECT_TRUE(credentials_cleared());
}

TEST_F(ListDomainsTest, PendingEventsRunAfterTheClearAndBeforeTheRequest) {
    server.reply_body(domain_list_reply({{"1", "a"}}));
    RowTable rows;
    rows.append_row({"stale"});
    int calls = 0;
    rows.on_process_pending_events = [&] {
        ++calls;
        EXPECT_EQ(rows.row_count(), 0);
        EXPECT_EQ(server.request_count(), 0u);
    };
    list_domains(rows);
    // Without this count a hook that was never called would pass, as its expectations would not
    // run.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rows.row_count(), 1);
}

TEST_F(ListDomainsTest, OutcomeTellsARefusalFromAnEmptyAccount) {
    RowTable rows;
    server.reply_body(code_reply("1"));
    EXPECT_EQ(fetch_domain_list(rows).outcome, DomainListOutcome::listed);
    server.reply_body(code_reply("-1"));
    EXPECT_EQ(fetch_domain_list(rows).outcome, DomainListOutcome::refused);
    // The refusal cleared the credentials and they are not set again, so the last outcome rests on
    // the empty reply alone.
    server.reply_body("");
    EXPECT_EQ(fetch_domain_list(rows).outcome, DomainListOutcome::no_reply);
}
