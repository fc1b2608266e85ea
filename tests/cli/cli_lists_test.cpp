// The two lists as the client's list views hold them, in the three output formats.

#include "cli_fixture.h"

namespace vexora::test {
namespace {

// Runs the domains, records and export commands on scripted listings and compares the printed text
// in full or searches it for control characters. The same kind of cell goes through tab-separated
// lines, JSON and an aligned table, and in each of them control characters in the data must come
// out as escapes, so that they cannot break the layout or act on a terminal. Status words follow
// the service's exact text: in these cases enable reads 正常, while Enable with a capital reads 暂停.
TEST_F(ScriptedCli, DomainListCellsAreEscapedInTsvAndJson) {
    // The domain scan takes a value as it stands between its tags, control characters included.
    answer("Domain.List", {domain_list_reply({{"12", "example.com", "enable", "7", "1"},
                                              {"13", "a\tb\nc\\d\re", "pause", "0", ""},
                                              {"14", "say \"hi\"", "Enable", "1", "2"}})});
    CliRun result = run({"domains"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Tab, line break, backslash and carriage return each become a two-character escape, so the
    // name stays one cell of one line; quotes need no escape here. The empty group leaves its line
    // ending in a tab.
    EXPECT_EQ(result.out, "12\texample.com\t正常\t7\t1\n"
                          "13\ta\\tb\\nc\\\\d\\re\t暂停\t0\t\n"
                          "14\tsay \"hi\"\t暂停\t1\t2\n");

    result = run({"--format", "json", "domains"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The record count is a number here while id and group stay strings, and quotes inside a value
    // now need a backslash.
    EXPECT_EQ(result.out,
              "[\n"
              "  {\"id\": \"12\", \"name\": \"example.com\", \"status\": \"正常\", \"records\": 7, \"group\": \"1\"},\n"
              "  {\"id\": \"13\", \"name\": \"a\\tb\\nc\\\\d\\re\", \"status\": \"暂停\", \"records\": 0, "
              "\"group\": \"\"},\n"
              "  {\"id\": \"14\", \"name\": \"say \\\"hi\\\"\", \"status\": \"暂停\", \"records\": 1, \"group\": "
              "\"2\"}\n"
              "]\n");
}

// Searches both ways: the escaped text must be there, which shows that the value was not simply
// dropped, and the raw characters must not be, which rules out a second, unescaped copy.
TEST_F(ScriptedCli, ControlCharactersFromTheServiceReachNoTerminal) {
    // A hyperlink (OSC 8), a colour and a screen clear (CSI, also as the one character U+009B), and
    // a right-to-left override that shows "exe.txt" as "txt.exe".
    const std::string name = "\x1b]8;;https://evil.example\x07\x1b[31mwww\xC2\x9B"
                             "2J\xE2\x80\xAE"
                             "exe.txt";
    const std::string shown = "\\x1b]8;;https://evil.example\\x07\\x1b[31mwww\\u009b2J\\u202eexe.txt";
    answer("Domain.List", {domain_list_reply({{"12", "example.com"}})});
    answer("Record.List", {record_list_reply({{"1", name, "<![CDATA[默认]]>", "TXT", "600", cdata("v\x1b[2Jx")}})});
    for (const char *format : {"tsv", "table"}) {
        SCOPED_TRACE(format);
        const CliRun result = run({"--format", format, "records", "12"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(shown), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("v\\x1b[2Jx"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
        EXPECT_EQ(result.out.find("\xE2\x80\xAE"), std::string::npos);
    }
    // JSON, a zone file and the warning that names the domain carry them as escapes too.
    answer("Domain.List", {domain_list_reply({{"12", name}})});
    // Record.List keeps its earlier script, whose last body repeats. It holds no NS record, so
    // export also prints its warning with the domain's name, which is why both streams are
    // searched.
    for (const std::vector<std::string> &arguments :
         std::vector<std::vector<std::string>>{{"--format", "json", "records", "12"}, {"export", "12"}}) {
        SCOPED_TRACE(arguments.back());
        const CliRun result = run(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        for (const std::string *stream : {&result.out, &result.err}) {
            EXPECT_EQ(stream->find('\x1b'), std::string::npos) << *stream;
            EXPECT_EQ(stream->find("\xC2\x9B"), std::string::npos) << *stream;
            EXPECT_EQ(stream->find("\xE2\x80\xAE"), std::string::npos) << *stream;
        }
    }
}

TEST_F(ScriptedCli, TheDefaultIsATableOnATerminalAndTsvElsewhere) {
    if (!pseudo_terminals)
        GTEST_SKIP() << "no pseudo-terminal for tests here";
    // The fields left out here take the reply helper's defaults, seen as 正常, 2 and 1 in both
    // outputs.
    answer("Domain.List", {domain_list_reply({{"12", "example.com"}})});
    // The terminal turns each line break into \r\n on output; the run below has no terminal and
    // gets a plain \n.
    EXPECT_EQ(run_cli({"domains"}, environment(), {}, true).out, "编号  域名         状态  记录  group\r\n"
                                                                 "12    example.com  正常  2     1\r\n");
    EXPECT_EQ(run({"domains"}).out, "12\texample.com\t正常\t2\t1\n");
}

// The first row stays on top and each later one goes in right below it, so a fourth would give R1,
// R4, R3, R2. The columns follow the view and not the reply: line comes before host, and value
// before type.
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

    // A column is as wide as its widest cell plus two spaces, measured after escaping: v=spf1 a\tb
    // ~all takes 16 with its tab written as two characters, so 记录值, which takes 6, is followed by
    // 12 spaces.
    result = run({"--format", "table", "records", "42"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Chinese characters take two columns of a terminal.
    EXPECT_EQ(result.out, "编号  线路  主机名  记录值            记录类型  MX优先级  TTL  状态\n"
                          "1     默认  @       192.0.2.1         A         0         600  正常\n"
                          "3     默认  @       v=spf1 a\\tb ~all  TXT       5         120  禁用\n"
                          "2     电信  www     example.com.      CNAME     0         300  禁用\n");

    // Typed values; what is no whole number stays a string rather than be lost.
    answer("Record.List", {record_list_reply({
                              {"1", "@", "默认", "MX", "600", "mx.example.com.", "5", "1"},
                              {"2", "www", "电信", "A", "0600", "192.0.2.1", "", "0"},
                          })});
    result = run({"--format=json", "records", "42"});
    EXPECT_EQ(result.status, 0) << result.err;
    // 0600 would lose its leading zero as a number and an empty mx has no number to give, so both
    // stay strings.
    EXPECT_EQ(result.out, "[\n"
                          "  {\"id\": \"1\", \"line\": \"默认\", \"host\": \"@\", \"value\": \"mx.example.com.\", "
                          "\"type\": \"MX\", \"mx\": 5, \"ttl\": 600, \"enabled\": true},\n"
                          "  {\"id\": \"2\", \"line\": \"电信\", \"host\": \"www\", \"value\": \"192.0.2.1\", "
                          "\"type\": \"A\", \"mx\": \"\", \"ttl\": \"0600\", \"enabled\": false}\n"
                          "]\n");

    answer("Record.List", {record_list_reply({})});
    result = run({"--format=json", "records", "42"});
    EXPECT_EQ(result.status, 0) << result.err;
    // An empty listing is still a complete JSON array and a success.
    EXPECT_EQ(result.out, "[]\n");
}

} // namespace
} // namespace vexora::test
