// The client's operations against a fresh sandbox: what it lists, and how changes show.

#include "sandbox_fixture.h"

#include "api/domain_operations.h"
#include "api/message_texts.h"
#include "api/record_operations.h"

#include <set>

namespace vexora::test {
namespace {

using SandboxRoundTrip = SandboxTest;

// Returns a copy, or an empty row when no id matches. An id_where that found nothing passes "" on
// to here, so one check for an empty row covers both lookups.
std::vector<std::string> row_of(const RowTable &table, const std::string &id) {
    for (const auto &row : table.rows())
        if (row[0] == id)
            return row;
    return {};
}

// Every seeded record reaches the client's list, TXT values with blanks and Chinese text included.
TEST_F(SandboxRoundTrip, DemoZonesReadByTheClient) {
    const RowTable domain_rows = listed_domains();
    ASSERT_EQ(domain_rows.row_count(), 3);
    // The columns of a domain row are id, name, status, number of records and group id.
    const std::vector<std::string> demo = row_of(domain_rows, id_where(domain_rows, 1, "vexora-demo.com"));
    const std::vector<std::string> chinese = row_of(domain_rows, id_where(domain_rows, 1, "示例商店.中国"));
    const std::vector<std::string> paused = row_of(domain_rows, id_where(domain_rows, 1, "vexora-lab.cn"));
    ASSERT_FALSE(demo.empty());
    ASSERT_FALSE(chinese.empty());
    ASSERT_FALSE(paused.empty());
    EXPECT_EQ(demo[2], texts::domain_enabled);
    EXPECT_EQ(paused[2], texts::domain_paused);
    EXPECT_EQ(demo[4], "1"); // group id

    const RowTable demo_records = listed_records(demo[0]);
    // Compares the number the domain list states with the rows that arrive, so a list cut short
    // fails here.
    EXPECT_EQ(std::to_string(demo_records.row_count()), demo[3]) << "every record of the count is listed";
    // The columns of a record row are id, line, host, value, type, MX priority, TTL and status.
    // The value is searched whole, so a TXT cut at a blank would not be found.
    const std::vector<std::string> spf =
        row_of(demo_records, id_where(demo_records, 3, "v=spf1 ip4:203.0.113.0/24 include:_spf.vexora.example ~all"));
    ASSERT_FALSE(spf.empty());
    EXPECT_EQ(spf[1], "默认");
    EXPECT_EQ(spf[2], "@");
    EXPECT_EQ(spf[4], "TXT");
    const std::vector<std::string> old = row_of(demo_records, id_where(demo_records, 2, "old"));
    EXPECT_EQ(old[7], texts::record_disabled);
    const std::vector<std::string> mx1 = row_of(demo_records, id_where(demo_records, 3, "mx1.vexora-demo.com."));
    EXPECT_EQ(mx1[4], "MX");
    EXPECT_EQ(mx1[5], "5");
    EXPECT_EQ(mx1[6], "3600");
    EXPECT_EQ(mx1[7], texts::record_enabled);

    const RowTable chinese_records = listed_records(chinese[0]);
    EXPECT_EQ(std::to_string(chinese_records.row_count()), chinese[3]);
    EXPECT_FALSE(id_where(chinese_records, 3, "欢迎 光临 示例商店").empty());
    EXPECT_FALSE(id_where(chinese_records, 1, "移动").empty());

    // Ids are unique across domains and records of every account.
    std::set<std::string> ids;
    // The set drops repeats while count does not, so one id used twice, even by a domain and a
    // record, leaves the set smaller.
    size_t count = 0;
    for (const RowTable *table : {&domain_rows, &demo_records, &chinese_records})
        for (const auto &row : table->rows())
            ids.insert(row[0]), ++count;
    EXPECT_EQ(ids.size(), count);
}

TEST_F(SandboxRoundTrip, ChangesShowInTheNextList) {
    // The steps build on each other, each using ids from the lists before it. ASSERT therefore
    // stops the test where going on would work with a missing domain or record.
    ASSERT_EQ(create_domain("往返.example"), texts::domain_added);
    RowTable domain_rows = listed_domains();
    const std::string domain = id_where(domain_rows, 1, "往返.example");
    ASSERT_FALSE(domain.empty());
    EXPECT_EQ(row_of(domain_rows, domain)[3], "2");
    RowTable rows = listed_records(domain);
    ASSERT_EQ(rows.row_count(), 2) << "a new domain has its NS records at @";
    for (const auto &row : rows.rows()) {
        EXPECT_EQ(row[2], "@");
        EXPECT_EQ(row[4], "NS");
    }

    ASSERT_EQ(create_record(domain, "www", "A", "联通", "192.0.2.7", "0", "600"), texts::record_added);
    rows = listed_records(domain);
    ASSERT_EQ(rows.row_count(), 3);
    const std::string record = id_where(rows, 2, "www");
    // Comparing the full row also catches a value that landed in the wrong column. The list puts
    // line and host first, while create_record takes host, type and line.
    EXPECT_EQ(row_of(rows, record), (std::vector<std::string>{record, "联通", "www", "192.0.2.7", "A", "0", "600",
                                                              std::string(texts::record_enabled)}));

    // Changes everything but the host. The row is then looked up by the old id, so a modification
    // that removed and re-created the record under a new id would fail.
    ASSERT_EQ(modify_record(domain, record, "www", "MX", "默认", "mail.example.net.", "10", "3600"),
              texts::record_modified);
    // Follows the modification without a list in between, so the next row must show both changes,
    // and neither may undo the other.
    ASSERT_EQ(set_record_status(domain, record, "disable"), texts::status_set);
    rows = listed_records(domain);
    EXPECT_EQ(row_of(rows, record), (std::vector<std::string>{record, "默认", "www", "mail.example.net.", "MX", "10",
                                                              "3600", std::string(texts::record_disabled)}));

    ASSERT_EQ(remove_record(domain, record), texts::record_removed);
    // Only the two NS records from the creation of the domain remain.
    EXPECT_EQ(listed_records(domain).row_count(), 2);
    // Removing the same record again must be reported as missing, not as a second success.
    EXPECT_EQ(remove_record(domain, record), texts::record_missing);

    ASSERT_EQ(remove_domain(domain), texts::domain_removed);
    EXPECT_TRUE(id_where(listed_domains(), 1, "往返.example").empty());
    EXPECT_EQ(remove_domain(domain), texts::domain_missing);
    RowTable gone;
    // Calls list_records directly because listed_records expects success, and a removed domain
    // must give false.
    EXPECT_FALSE(list_records(domain, gone));
}

TEST_F(SandboxRoundTrip, WrongCredentialsListNothing) {
    log_in(sandbox->account(), "not the password");
    // A true result here does not mean that the login worked, so the row count is what shows that
    // nothing was disclosed. SetUp logs in again for the next test.
    RowTable table;
    EXPECT_TRUE(list_domains(table)); // no "<code>1</code>": an empty list
    EXPECT_EQ(table.row_count(), 0);
}

TEST(SandboxLargeZone, SeedRecordsAddsADomainOfThatSize) {
    SandboxProcess sandbox({"--seed-records", "1500"});
    const ProgramLifetime objects(CoreDumps::allowed);
    TestPki::trust_in_transport();
    set_api_base_address(sandbox.base_url());
    client_state().account = sandbox.account();
    client_state().password = sandbox.password();
    RowTable domain_rows;
    ASSERT_TRUE(list_domains(domain_rows));
    const std::string large = domain_rows.cell(domain_rows.row_count() - 1, 0);
    EXPECT_EQ(domain_rows.cell(domain_rows.row_count() - 1, 1), "large-zone.example");
    EXPECT_EQ(domain_rows.cell(domain_rows.row_count() - 1, 3), "1502") << "its records and two NS at @";
    RowTable rows;
    EXPECT_TRUE(list_records(large, rows));
    EXPECT_EQ(rows.row_count(), 1502);
    int apex_ns = 0;
    for (const auto &row : rows.rows())
        apex_ns += row[2] == "@" && row[4] == "NS";
    EXPECT_EQ(apex_ns, 2);
}

} // namespace
} // namespace vexora::test
