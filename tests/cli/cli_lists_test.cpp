// The two lists as the client's list views hold them, in the three output formats.

#include "cli_fixture.h"

namespace vexora::test {
namespace {

TEST_F(ScriptedCli, DomainListCellsAreEscapedInTsvAndJson) {
    // The domain scan takes a value as it stands between its tags, control characters included.
    answer("Domain.List", {domain_list_reply({{"12", "example.com", "enable", "7", "1"},
                                              {"13", "a\tb\nc\\d\re", "pause", "0", ""},
                                              {"14", "say \"hi\"", "Enable", "1", "2"}})});
    CliRun result = run({"domains"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "12\texample.com\t正常\t7\t1\n"
                          "13\ta\\tb\\nc\\\\d\\re\t暂停\t0\t\n"
                          "14\tsay \"hi\"\t暂停\t1\t2\n");

    result = run({"--format", "json", "domains"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(
        result.out,
        "[\n"
        "  {\"编号\": \"12\", \"域名\": \"example.com\", \"状态\": \"正常\", \"记录\": \"7\", \"group\": \"1\"},\n"
        "  {\"编号\": \"13\", \"域名\": \"a\\tb\\nc\\\\d\\re\", \"状态\": \"暂停\", \"记录\": \"0\", \"group\": "
        "\"\"},\n"
        "  {\"编号\": \"14\", \"域名\": \"say \\\"hi\\\"\", \"状态\": \"暂停\", \"记录\": \"1\", \"group\": \"2\"}\n"
        "]\n");
}

TEST_F(ScriptedCli, TheDefaultIsATableOnATerminalAndTsvElsewhere) {
    answer("Domain.List", {domain_list_reply({{"12", "example.com"}})});
    EXPECT_EQ(run_cli({"domains"}, environment(), {}, true).out, "编号  域名         状态  记录  group\r\n"
                                                                 "12    example.com  正常  2     1\r\n");
    EXPECT_EQ(run({"domains"}).out, "12\texample.com\t正常\t2\t1\n");
}

TEST_F(ScriptedCli, RecordListKeepsTheListViewsRowOrderAndColumns) {
    answer("Record.List", {record_list_reply({
                              {"1", "@", "<![CDATA[默认]]>", "A", "600", "<![CDATA[192.0.2.1]]>", "0", "1"},
                              {"2", "www", "电信", "CNAME", "300", "example.com.", "0", "0"},
                              {"3", "@", "默认", "TXT", "120", "v=spf1 a\tb ~all", "5", ""},
                          })});
    CliRun result = run({"records", "42"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Every row is put at position 1: the reply's R1, R2, R3 read R1, R3, R2.
    EXPECT_EQ(result.out, "1\t默认\t@\t192.0.2.1\tA\t0\t600\t正常\n"
                          "3\t默认\t@\tv=spf1 a\\tb ~all\tTXT\t5\t120\t禁用\n"
                          "2\t电信\twww\texample.com.\tCNAME\t0\t300\t禁用\n");

    result = run({"--format", "table", "records", "42"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Chinese characters take two columns of a terminal.
    EXPECT_EQ(result.out, "编号  线路  主机名  记录值            记录类型  MX优先级  TTL  状态\n"
                          "1     默认  @       192.0.2.1         A         0         600  正常\n"
                          "3     默认  @       v=spf1 a\\tb ~all  TXT       5         120  禁用\n"
                          "2     电信  www     example.com.      CNAME     0         300  禁用\n");

    answer("Record.List", {record_list_reply({})});
    result = run({"--format=json", "records", "42"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "[]\n");
}

} // namespace
} // namespace vexora::test
