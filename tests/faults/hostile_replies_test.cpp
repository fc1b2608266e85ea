// Replies that arrive whole but are huge, hostile to the patterns, or not valid text.
#include "fault_fixture.h"
#include "scripted_server.h"
#include "service_replies.h"

namespace vexora::test {
namespace {

constexpr size_t hundred_mb = 100u << 20;

class HostileReplies : public FaultTest {
protected:
    void SetUp() override {
        FaultTest::SetUp();
        set_api_base_address(server.base_url());
    }
    ScriptedServer server;
};

TEST_F(HostileReplies, HundredMegabyteRecordListGivesEveryRow) {
    const size_t records = 330'000;
    std::string reply = record_list_reply(records, numbered_record);
    ASSERT_GE(reply.size(), hundred_mb);
    server.reply_body(std::move(reply));
    RowTable table;
    ASSERT_TRUE(list_records("1001", table));
    ASSERT_EQ(table.row_count(), static_cast<int>(records));
    // First record on top, then the rest from the last one back.
    EXPECT_EQ(table.cell(0, 0), "20000000");
    EXPECT_EQ(table.cell(1, 0), std::to_string(20'000'000 + records - 1));
    EXPECT_EQ(table.cell(records - 1, 0), "20000001");
    EXPECT_EQ(table.cell(1, 3), "v=spf1 include:spf329999.example.cn ~all");
    EXPECT_TRUE(logged_in());
}

TEST_F(HostileReplies, HundredMegabyteDomainListGivesEveryRow) {
    const size_t domains = 400'000;
    std::string reply = domain_list_reply(domains, numbered_domain);
    ASSERT_GE(reply.size(), hundred_mb);
    server.reply_body(std::move(reply));
    RowTable table;
    ASSERT_TRUE(list_domains(table));
    ASSERT_EQ(table.row_count(), static_cast<int>(domains));
    EXPECT_EQ(table.cell(domains - 1, 0), std::to_string(1'000'000 + domains - 1));
    EXPECT_EQ(table.cell(domains - 1, 1), "domain399999.example.cn");
}

// Ten megabytes without white space: 100,000 record starts, none with its "</id>".
std::string ids_without_end_tag(const std::string &code_element) {
    const std::string unit = "<id>20000001<name>host1</name><line>默认</line><type>A</type><ttl>600</ttl>";
    static_assert(sizeof "<id>20000001<name>host1</name><line>默认</line><type>A</type><ttl>600</ttl>" < 100);
    std::string reply = "<vexora><status>" + code_element + "</status><records>";
    reply.reserve(reply.size() + 100'000 * 100 + 64);
    for (int i = 0; i < 100'000; ++i)
        reply += unit + std::string(100 - unit.size(), 'x');
    reply += "</records></vexora>";
    return reply;
}

TEST_F(HostileReplies, TenMegabytesOfUnendedIdsGiveNoRows) {
    const std::string reply = ids_without_end_tag("<code>1</code>");
    ASSERT_GE(reply.size(), 10'000'000u);
    ASSERT_EQ(reply.find_first_of(" \t\r\n\f\v"), std::string::npos);
    server.reply_body(reply);
    RowTable table;
    EXPECT_TRUE(list_domains(table));
    EXPECT_EQ(table.row_count(), 0);
    EXPECT_TRUE(list_records("1001", table));
    EXPECT_EQ(table.row_count(), 0);
    EXPECT_TRUE(logged_in());
}

TEST_F(HostileReplies, TenMegabytesWithAnUnendedCodeAreARejection) {
    // "<code>" with no "</code>" anywhere: the greedy code pattern must give up, not hang.
    server.reply_body(ids_without_end_tag("<code>1"));
    RowTable table;
    EXPECT_FALSE(list_records("1001", table));
    EXPECT_EQ(client_state().account, "");
    log_in();
    EXPECT_EQ(create_domain("example.cn"), texts::unknown_error);
}

TEST_F(HostileReplies, UnendedSectionsInValuesAreEachReadOnce) {
    // 100,000 records whose value opens a character-data section that nothing ever closes: each
    // value would scan the rest of the reply again. A section ends before the next record, so
    // every record is listed, its opening kept as text.
    const std::string good = "<id>1</id><name>www</name><line>默认</line><type>A</type><ttl>600</ttl>"
                             "<value><![CDATA[192.0.2.1]]></value><mx>0</mx><enabled>1</enabled>";
    const std::string unended = "<id>2</id><name>www</name><line>默认</line><type>A</type><ttl>600</ttl>"
                                "<value><![CDATA[x</value><mx>0</mx><enabled>1</enabled>";
    std::string reply = "<vexora><status><code>1</code></status><records>" + good + good;
    reply.reserve(reply.size() + 100'000 * unended.size() + 64);
    for (int i = 0; i < 100'000; ++i)
        reply += unended;
    reply += "</records></vexora>";
    ASSERT_GE(reply.size(), 10'000'000u);
    server.reply_body(reply);
    RowTable table;
    EXPECT_TRUE(list_records("1001", table));
    EXPECT_EQ(table.row_count(), 100'002);
    EXPECT_EQ(table.cell(0, 3), "192.0.2.1");
    EXPECT_EQ(table.cell(1, 3), "x"); // its lone opening removed, as the first opening always is
    EXPECT_EQ(table.cell(100'001, 3), "192.0.2.1");
}

TEST_F(HostileReplies, InvalidUtf8AndNulBytesStayInTheirCells) {
    using namespace std::string_literals;
    const std::string fffd = "\xEF\xBF\xBD";
    server.reply_body("<code>1</code><domains><item><id>7\0</id><name>ex\xFF"
                      "ample.cn</name><status>enable\0</status><records>\xC3\x28</records>"
                      "<group_id>\xE4\xB8</group_id></item></domains>"s);
    RowTable domains;
    ASSERT_TRUE(list_domains(domains));
    ASSERT_EQ(domains.row_count(), 1);
    EXPECT_EQ(domains.rows()[0],
              (RowTable::Row{"7\0"s, "ex" + fffd + "ample.cn", std::string(texts::domain_paused), fffd + "(", fffd}));

    server.reply_body("<code>1</code><records><item><id>1\0</id><name>\xFFwww</name><line>\xE9\xBB\x98\xE8</line>"
                      "<type>A</type><ttl>600</ttl><value>a\0b\xC0\xAF</value><mx>0</mx><enabled>1</enabled>"
                      "</item></records>"s);
    RowTable records;
    ASSERT_TRUE(list_records("1001", records));
    ASSERT_EQ(records.row_count(), 1);
    EXPECT_EQ(records.rows()[0], (RowTable::Row{"1\0"s, "\xE9\xBB\x98" + fffd, fffd + "www", "a\0b"s + fffd + fffd, "A",
                                                "0", "600", std::string(texts::record_enabled)}));
}

TEST_F(HostileReplies, RepliesOfNothingButBadBytesAreStillReplies) {
    using namespace std::string_literals;
    // Not one valid character, yet a reply arrived: no code, so each operation's "other code" path.
    for (const std::string &body : {"\xFF\xFE\xFD"s, "\0"s, "<code>\0</code>"s, "<code>\xFF</code>"s}) {
        SCOPED_TRACE(testing::PrintToString(body));
        server.reply_body(body);
        RowTable table;
        EXPECT_TRUE(list_domains(table));
        EXPECT_EQ(table.row_count(), 0);
        // The empty code is not "1": the listing refuses the credentials, as the record list does.
        EXPECT_FALSE(logged_in());
        log_in();
        EXPECT_EQ(create_domain("example.cn"), texts::unknown_error);
        EXPECT_TRUE(logged_in());
        EXPECT_FALSE(list_records("1001", table));
        EXPECT_EQ(client_state().account, "");
        log_in();
    }
}

} // namespace
} // namespace vexora::test
