// Zone files written from a record list, read back by ldns, and the plan between the two.

#include "cli/plan_output.h"
#include "text/utf8_path.h"
#include "zone/reason_text.h"
#include "zone/zone_export.h"
#include "zone/zone_import.h"
#include "zone/zone_plan.h"
#include "zone/zone_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace vexora::zone {
using cli::describe;
using cli::plan_text;
namespace {

// id, line, host, value, type, mx, ttl, status: as the record list holds them.
RowTable listed(const std::vector<std::vector<std::string>> &rows) {
    RowTable table;
    for (const std::vector<std::string> &row : rows)
        table.append_row(row);
    return table;
}

const RowTable shop = listed({
    {"1", "默认", "@", "ns1.example.net.", "NS", "0", "86400", "正常"},
    {"2", "默认", "@", "192.0.2.1", "A", "0", "600", "正常"},
    {"3", "默认", "@", "mail.example.com", "MX", "10", "3600", "正常"},
    {"4", "默认", "@", "say \"hi\" \\o/ 你好", "TXT", "0", "300", "正常"},
    {"5", "默认", "www", "example.com.", "CNAME", "0", "600", "正常"},
    {"6", "默认", "old", "192.0.2.9", "A", "0", "600", "禁用"},
    {"7", "电信", "www", "198.51.100.7", "A", "0", "600", "禁用"},
    {"8", "默认", "go", "https://example.com/landing", "URL", "0", "600", "正常"},
    {"9", "默认", "long", std::string(300, 'x'), "TXT", "0", "600", "正常"},
    {"10", "默认", "商店", "2001:DB8:0::1", "AAAA", "0", "600", "正常"},
    {"11", "默认", "_dmarc", "v=DMARC1;p=none", "TXT", "0", "600", "正常"},
});

TEST(ZoneFile, ExportWritesWhatNameServersLoadAndKeepsTheRestAsStructuredComments) {
    const ZoneExport zone = zone_file("example.com", shop, "2026122201");
    EXPECT_TRUE(zone.has_apex_ns);
    EXPECT_EQ(zone.text, "$ORIGIN example.com.\n"
                         "; The service lists no SOA record: this one is synthetic, made for name servers to load the\n"
                         "; file (primary: the first NS record of @; serial: the time of the export).\n"
                         "@ 600 IN SOA ns1.example.net. hostmaster.example.com. 2026122201 3600 600 1209600 600\n"
                         "@ 86400 IN NS ns1.example.net.\n"
                         "@ 600 IN A 192.0.2.1\n"
                         "@ 3600 IN MX 10 mail.example.com.\n"
                         "@ 300 IN TXT \"say \\\"hi\\\" \\\\o/ \\228\\189\\160\\229\\165\\189\"\n"
                         "www 600 IN CNAME example.com.\n"
                         ";vexora disabled : old 600 IN A 192.0.2.9\n"
                         ";vexora disabled line=电信 : www 600 IN A 198.51.100.7\n"
                         ";vexora type=URL : go 600 IN TXT \"https://example.com/landing\"\n"
                         "long 600 IN TXT \"" +
                             std::string(255, 'x') + "\" \"" + std::string(45, 'x') +
                             "\"\n"
                             "xn--czrs0t 600 IN AAAA 2001:DB8:0::1 ; 商店\n"
                             "_dmarc 600 IN TXT \"v=DMARC1;p=none\"\n");

    const ZoneExport chinese = zone_file("示例.中国", listed({}), "2026122201");
    EXPECT_FALSE(chinese.has_apex_ns);
    EXPECT_TRUE(chinese.text.starts_with("$ORIGIN xn--fsq092h.xn--fiqs8s. ; 示例.中国\n")) << chinese.text;
}

TEST(ZoneFile, AnExportReadsBackAsTheSameRecords) {
    const ZoneRead read = read_zone(zone_file("example.com", shop, "2026122201").text, "Example.COM.");
    ASSERT_TRUE(read.errors.empty());
    // The export's own SOA is the service's: not reported.
    EXPECT_TRUE(read.skipped.empty());
    const ZonePlan plan = make_plan(read, shop, {.prune = true});
    EXPECT_EQ(plan.changes.size(), 0u) << plan_text(plan);
    EXPECT_EQ(plan.unchanged, shop.row_count());
    ASSERT_EQ(read.records.size(), 11u);
    const ZoneRecord &url = read.records[7];
    EXPECT_EQ(url.type, "URL");
    EXPECT_EQ(url.value, "https://example.com/landing");
    EXPECT_EQ(read.records[3].value, "say \"hi\" \\o/ 你好");
    EXPECT_EQ(read.records[6].line, "电信");
    EXPECT_FALSE(read.records[6].enabled);
    EXPECT_EQ(read.records[9].host, "xn--czrs0t");
    EXPECT_EQ(read.records[8].value, std::string(300, 'x'));
}

// A listed host, value or line comes from the service: whatever bytes it holds, it stays on its
// own line of the file and can neither add a record nor become a directive.
TEST(ZoneFile, ListedTextCannotAddLinesOrDirectivesToTheExport) {
    const std::string injected = "\nevil 600 IN NS attacker.example.";
    const RowTable hostile = listed({
        {"1", "默认", "@", "ns1.example.net.", "NS", "0", "86400", "正常"},
        {"2", "默认", "a", "192.0.2.1" + injected, "A", "0", "600", "正常"},
        {"3", "默认", "b" + injected, "192.0.2.2", "A", "0", "600", "正常"},
        {"4", "默认", "商店" + injected, "192.0.2.3", "A", "0", "600", "正常"},
        {"5", "电信" + injected, "c", "192.0.2.4", "A", "0", "600", "禁用"},
        {"6", "默认", "d", "host.example.com;" + injected, "CNAME", "0", "600", "正常"},
        {"7", "默认", "$INCLUDE", "192.0.2.5", "A", "0", "600", "正常"},
        {"8", "默认", "e f", "192.0.2.6", "A", "0", "600", "正常"},
    });
    const std::string text = zone_file("example.com", hostile, "2026122201").text;
    // The header's four lines, then one line per row.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + hostile.row_count()) << text;
    EXPECT_EQ(text.find("\n$INCLUDE"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nevil"), std::string::npos) << text;
    const ZoneRead read = read_zone(text, "example.com");
    for (const ZoneRecord &record : read.records)
        EXPECT_NE(record.value, "attacker.example.") << text;
}

TEST(ZoneFile, HandWrittenFilesAreReadWithTheirDirectivesAndSkippedLines) {
    const std::string text = "$TTL 300\n"
                             "; a comment\n"
                             "@ IN SOA ns1 hostmaster (\n"
                             "    1 3600 600 1209600 600 )\n"
                             "   IN NS ns1.example.net.\n"
                             "www IN A 192.0.2.1\n"
                             "    600 IN TXT \"two\" \"strings\"\n"
                             "mail.example.com. 60 IN MX 5 mx\n"
                             "srv 600 IN SRV 0 5 5060 sip\n"
                             "elsewhere.example.org. 600 IN A 192.0.2.2\n"
                             "$ORIGIN sub.example.com.\n"
                             "deep 600 IN CNAME www.example.com.\n"
                             "x 600 CH TXT \"chaos\"\n"
                             ";vexora line=nowhere : y 600 IN A 192.0.2.3\n";
    const ZoneRead read = read_zone(text, "example.com");
    ASSERT_TRUE(read.errors.empty());
    struct Expected {
        std::string host, type, value, mx, ttl;
        int line;
    };
    const std::vector<Expected> expected = {
        {"@", "NS", "ns1.example.net.", "0", "300", 5},
        {"www", "A", "192.0.2.1", "0", "300", 6},
        {"www", "TXT", "twostrings", "0", "600", 7},
        {"mail", "MX", "mx.example.com.", "5", "60", 8},
        {"deep.sub", "CNAME", "www.example.com.", "0", "600", 12},
    };
    ASSERT_EQ(read.records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ZoneRecord &r = read.records[i];
        SCOPED_TRACE(r.host);
        EXPECT_EQ((std::vector<std::string>{r.host, r.type, r.value, r.mx, r.ttl, r.line}),
                  (std::vector<std::string>{expected[i].host, expected[i].type, expected[i].value, expected[i].mx,
                                            expected[i].ttl, "默认"}));
        EXPECT_EQ(r.file_line, expected[i].line);
        EXPECT_TRUE(r.enabled);
    }
    std::vector<int> skipped_lines;
    for (const SkippedRecord &s : read.skipped)
        skipped_lines.push_back(s.file_line);
    EXPECT_EQ(skipped_lines, (std::vector<int>{9, 10, 13, 14}));

    struct Broken {
        std::string text;
        int line;
        std::string reason;
    };
    const std::vector<Broken> broken = {
        {"www 600 IN A 192.0.2.1\nbad 600 IN A 192.0.2\n", 2, ""},
        {"$INCLUDE /etc/passwd\n", 1, "$INCLUDE is not read"},
    };
    for (const Broken &b : broken) {
        const ZoneRead failed = read_zone(b.text, "example.com");
        ASSERT_EQ(failed.errors.size(), 1u) << b.text;
        EXPECT_EQ(failed.errors[0].file_line, b.line);
        EXPECT_TRUE(reason_text(failed.errors[0].reason).starts_with(b.reason)) << reason_text(failed.errors[0].reason);
        EXPECT_TRUE(make_plan(failed, listed({}), {}).changes.empty());
    }
}

// The errors at their lines, each reason beginning as expected.
void expect_errors(const std::vector<LineError> &errors, const std::vector<std::pair<int, std::string>> &expected) {
    ASSERT_EQ(errors.size(), expected.size()) << (errors.empty() ? "" : reason_text(errors[0].reason));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(errors[i].file_line, expected[i].first);
        EXPECT_TRUE(reason_text(errors[i].reason).starts_with(expected[i].second)) << reason_text(errors[i].reason);
    }
}

// What BIND and Knot read is read, with their TTL rules; what they refuse, or what ldns would
// misread, is a line error, and nothing of the file is then planned.
TEST(ZoneFile, FilesAreReadAsNameServersReadThem) {
    struct Case {
        std::string text;
        std::vector<std::string> ttls; // of the records read, when no error
        std::vector<std::pair<int, std::string>> errors;
    };
    const std::string long_label(63, 'a');
    const std::string long_owner = long_label + "." + long_label + "." + long_label + "." + std::string(50, 'b');
    const std::vector<Case> cases = {
        // Class before TTL (RFC 1035), in an owner's line and in one without.
        {"www IN 600 A 192.0.2.1\n   in 1h AAAA 2001:db8::1\n", {"600", "3600"}, {}},
        // No $TTL: the last TTL given goes on; the SOA's own is its minimum.
        {"a 300 IN A 192.0.2.1\nb IN A 192.0.2.2\n", {"300", "300"}, {}},
        {"@ IN SOA ns1 h 1 2 3 4 120\nb IN A 192.0.2.2\n", {"120"}, {}},
        {"$TTL 60\nb IN A 192.0.2.2\nc 70 A 192.0.2.3\nd A 192.0.2.4\n", {"60", "70", "60"}, {}},
        // No TTL anywhere: BIND rejects the zone.
        {"b IN A 192.0.2.2\n", {}, {{1, "no TTL"}}},
        {"x 600 A 192.0.2.1\n$GENERATE 1-3 h$ A 192.0.2.$\n$FOO bar\n",
         {},
         {{2, "$GENERATE is not read"}, {3, "unknown directive $FOO"}}},
        {"$INCLUDE other.zone\nbad 600 IN A 192.0.2\n", {}, {{1, "$INCLUDE is not read"}, {2, ""}}},
        // NUL bytes, raw or escaped, and names over 255 bytes (issue of a hostile file).
        {std::string("e\0x 600 A 192.0.2.1\nt 600 TXT \"abc\0def\"\n", 40), {}, {{1, "a NUL byte"}, {2, "a NUL byte"}}},
        {"t 600 TXT \"abc\\000def\"\ne\\000y 600 A 192.0.2.1\n",
         {},
         {{1, "the TXT data holds a NUL byte"}, {2, "the owner name holds a NUL byte"}}},
        {long_owner + " 600 A 192.0.2.1\n", {}, {{1, "the owner name with the zone's name is longer than 255 bytes"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const ZoneRead read = read_zone(c.text, "example.com");
        std::vector<std::string> ttls;
        for (const ZoneRecord &r : read.records)
            ttls.push_back(r.ttl);
        if (c.errors.empty()) {
            EXPECT_EQ(ttls, c.ttls);
        }
        expect_errors(read.errors, c.errors);
    }
}

// Names typed in UTF-8 are the names they spell, in owners and in data alike.
TEST(ZoneFile, HandWrittenInternationalNamesAreReadAsTheirALabels) {
    const ZoneRead read = read_zone("商店 600 IN A 192.0.2.1\n"
                                    "www 600 IN CNAME 商店.example.com.\n"
                                    "@ 600 IN MX 10 邮件\n",
                                    "example.com");
    ASSERT_TRUE(read.errors.empty());
    ASSERT_EQ(read.records.size(), 3u);
    EXPECT_EQ(read.records[0].host, "xn--czrs0t");
    EXPECT_EQ(read.records[1].value, "xn--czrs0t.example.com.");
    EXPECT_EQ(service_value(read.records[1]), "商店.example.com.");
    EXPECT_EQ(service_value(read.records[2]), "邮件.example.com.");
    // The same records listed by the service in U-label form: nothing to change.
    const RowTable same = listed({{"1", "默认", "商店", "192.0.2.1", "A", "0", "600", "正常"},
                                  {"2", "默认", "www", "商店.example.com.", "CNAME", "0", "600", "正常"},
                                  {"3", "默认", "@", "邮件.example.com.", "MX", "10", "600", "正常"}});
    EXPECT_EQ(make_plan(read, same, {.prune = true}).changes.size(), 0u)
        << plan_text(make_plan(read, same, {.prune = true}));
}

TEST(ZoneFile, PlanPairsRecordsByHostTypeAndValue) {
    const RowTable zone = listed({
        {"1", "默认", "@", "ns1.example.net.", "NS", "0", "86400", "正常"},
        {"2", "默认", "www", "192.0.2.1", "A", "0", "600", "正常"},
        {"3", "默认", "@", "MX.Example.com.", "MX", "10", "3600", "正常"},
        {"4", "默认", "v6", "2001:db8::1", "AAAA", "0", "600", "正常"},
        {"5", "默认", "old", "192.0.2.9", "A", "0", "600", "正常"},
        {"6", "电信", "www", "192.0.2.7", "A", "0", "600", "正常"},
    });
    const std::string file = "$ORIGIN example.com.\n"
                             "www 300 IN A 192.0.2.1\n"                     // ~ TTL
                             "@ 3600 IN MX 20 mx.example.com.\n"            // ~ MX, name case and dot aside
                             "v6 600 IN AAAA 2001:DB8:0:0::1\n"             // unchanged: the same address
                             ";vexora line=联通 : www 600 IN A 192.0.2.7\n" // ~ line
                             ";vexora disabled : new 600 IN A 192.0.2.8\n"  // + disabled
                             "@ 600 IN NS ns2.example.net.\n";              // skipped: the service's own
    const ZoneRead read = read_zone(file, "example.com");
    ASSERT_TRUE(read.errors.empty());

    const ZonePlan kept = make_plan(read, zone, {.prune = false});
    EXPECT_EQ(plan_text(kept), "~ www A 默认 192.0.2.1 (TTL 600 -> 300, id 2)\n"
                               "~ @ MX 默认 mx.example.com. (MX 10 -> 20, id 3)\n"
                               "~ www A 联通 192.0.2.7 (line 电信 -> 联通, id 6)\n"
                               "+ new A 默认 192.0.2.8 (TTL 600, disabled)\n"
                               "skipped line 7: @ NS ns2.example.net. (the service sets the NS records of @ "
                               "itself)\n"
                               "1 to create, 3 to modify, 0 to remove, 1 unchanged\n"
                               "1 listed but not in the file, kept (--prune removes them)\n");
    EXPECT_TRUE(kept.changes[0].details_differ);
    EXPECT_FALSE(kept.changes[0].status_differs);

    // The NS records of @ are never removed, with prune or without.
    const ZonePlan pruned = make_plan(read, zone, {.prune = true});
    ASSERT_EQ(pruned.changes.size(), 5u);
    EXPECT_EQ(describe(pruned.changes[0]), "- old A 默认 192.0.2.9 (id 5)");
    EXPECT_EQ(pruned.kept, 0);

    // Only the status differs: no Record.Modify.
    const ZoneRead disabled = read_zone(";vexora disabled : www 600 IN A 192.0.2.1\n", "example.com");
    const ZonePlan status =
        make_plan(disabled, listed({{"2", "默认", "www", "192.0.2.1", "A", "0", "600", "正常"}}), {});
    ASSERT_EQ(status.changes.size(), 1u);
    EXPECT_FALSE(status.changes[0].details_differ);
    EXPECT_TRUE(status.changes[0].status_differs);
}

// A host and type with one record on each side is that record changed, not a new one beside it.
TEST(ZoneFile, TheOneRecordOfAHostAndTypeWithAnotherValueIsModified) {
    const RowTable zone = listed({
        {"1", "默认", "www", "192.0.2.1", "A", "0", "600", "正常"},
        {"2", "默认", "go", "old.example.net.", "CNAME", "0", "600", "正常"},
        {"3", "默认", "pool", "192.0.2.10", "A", "0", "600", "正常"},
        {"4", "默认", "pool", "192.0.2.11", "A", "0", "600", "正常"},
    });
    const ZoneRead read = read_zone("www 300 IN A 192.0.2.9\n"
                                    "go 600 IN CNAME new.example.net.\n"
                                    "pool 600 IN A 192.0.2.10\n"
                                    "pool 600 IN A 192.0.2.12\n",
                                    "example.com");
    const ZonePlan plan = make_plan(read, zone, {.prune = true});
    EXPECT_EQ(plan_text(plan), "- pool A 默认 192.0.2.11 (id 4)\n"
                               "~ www A 默认 192.0.2.9 (value 192.0.2.1 -> 192.0.2.9, TTL 600 -> 300, id 1)\n"
                               "~ go CNAME 默认 new.example.net. (value old.example.net. -> new.example.net., id 2)\n"
                               "+ pool A 默认 192.0.2.12 (TTL 600)\n"
                               "1 to create, 2 to modify, 1 to remove, 1 unchanged\n");
    EXPECT_TRUE(plan.changes[1].value_differs);
    EXPECT_EQ(plan.changes[1].held.value, "192.0.2.1");
    EXPECT_TRUE(plan.errors.empty());
}

// What the service refuses is an error at its line before anything is sent; what it already holds
// is not checked again.
TEST(ZoneFile, WhatTheServiceRefusesIsAnErrorAtItsLine) {
    const RowTable zone = listed({
        {"1", "默认", "www", "192.0.2.1", "A", "0", "600", "正常"},
        {"2", "默认", "kept", "192.0.2.2", "A", "0", "1", "正常"},
    });
    struct Case {
        std::string file;
        std::vector<std::pair<int, std::string>> errors;
    };
    const std::vector<Case> cases = {
        {"a 1 IN A 192.0.2.5\nb 2147483648 IN A 192.0.2.6\nc 2 IN A 192.0.2.7\n",
         {{1, "TTL 1: the service takes 2 to 2147483647"}, {2, "TTL 2147483648"}}},
        {"@ 600 IN MX 0 .\n@ 600 IN MX 21 mx.example.com.\n@ 600 IN MX 20 mx2.example.com.\n",
         {{1, "MX 0 (a null MX, RFC 7505"}, {2, "MX 21: the service takes priorities 1 to 20"}}},
        {"t 600 IN TXT " + quoted_strings(std::string(4097, 'x')) + "\nu 600 IN TXT \"\\255\"\nv 600 IN TXT " +
             quoted_strings(std::string(4096, 'x')) + "\n",
         {{1, "TXT data of 4097 bytes"}, {2, "TXT data that is not UTF-8"}}},
        // Controls as the service counts them (C0, DEL, C1, the line and paragraph separators);
        // other invisible characters it takes.
        {"a 600 IN TXT \"x\\009y\"\nb 600 IN TXT \"\\127\"\nc 600 IN TXT \"\\194\\133\"\n"
         "d 600 IN TXT \"\\226\\128\\169\"\ne 600 IN TXT \"v=1 \\226\\128\\139 欢迎\"\n",
         {{1, "TXT data holding U+0009, a control character the service refuses (\"记录值错误\")"},
          {2, "TXT data holding U+007F"},
          {3, "TXT data holding U+0085"},
          {4, "TXT data holding U+2029"}}},
        {"d 600 IN A 192.0.2.5\nd 300 IN A 192.0.2.5\n;vexora line=电信 : d 600 IN A 192.0.2.5\n",
         {{2, "the same record as line 1"}}},
        // A CNAME beside a record of the file, beside one the list keeps, or beside another CNAME;
        // on another line it stands alone.
        {"c 600 IN CNAME x.example.net.\nc 600 IN TXT \"t\"\n", {{1, "CNAME beside TXT"}, {2, "TXT beside CNAME"}}},
        {"www 600 IN CNAME x.example.net.\nwww 600 IN A 192.0.2.1\n", {{1, "CNAME beside A 192.0.2.1"}}},
        {"kept 600 IN CNAME x.example.net.\n", {{1, "CNAME beside A 192.0.2.2 (listed, kept)"}}},
        {";vexora line=电信 : www 600 IN CNAME x.example.net.\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.substr(0, 80));
        const ZonePlan plan = make_plan(read_zone(c.file, "example.com"), zone, {});
        expect_errors(plan.errors, c.errors);
    }
    // The null MX's message says what to do instead.
    const ZonePlan null_mx = make_plan(read_zone("@ 600 IN MX 0 .\n", "example.com"), zone, {});
    ASSERT_EQ(null_mx.errors.size(), 1u);
    EXPECT_NE(reason_text(null_mx.errors[0].reason).find("leave out the MX records"), std::string::npos);
}

// One name and type is one RRset to a name server, served with one TTL (RFC 2181 5.2).
TEST(ZoneFile, TtlsThatDifferInOneRrsetAreWarnedOf) {
    const RowTable zone = listed({
        {"1", "默认", "@", "mx1.example.com.", "MX", "10", "3600", "正常"},
        {"2", "默认", "@", "mx2.example.com.", "MX", "20", "3600", "正常"},
        {"3", "默认", "@", "mx3.example.com.", "MX", "15", "600", "正常"},
        {"4", "电信", "www", "192.0.2.1", "A", "0", "60", "正常"},
        {"5", "默认", "www", "192.0.2.2", "A", "0", "600", "正常"},
        {"6", "默认", "www", "192.0.2.3", "A", "0", "300", "禁用"},
    });
    const std::vector<std::string> expected = {
        "@ MX 默认 has TTLs 3600 and 600: a name server serves one TTL for a name and type (RFC 2181 5.2)"};
    const auto texts = [](const std::vector<LineWarning> &warnings) {
        std::vector<std::string> out;
        for (const LineWarning &w : warnings)
            out.push_back(cli::warning_text(w));
        return out;
    };
    EXPECT_EQ(texts(zone_file("example.com", zone, "1").warnings), expected);
    const ZoneRead read = read_zone(zone_file("example.com", zone, "1").text, "example.com");
    EXPECT_EQ(texts(make_plan(read, zone, {}).warnings), expected);
}

// --prune with the wrong file would empty the zone: the plan says when apply stops.
TEST(ZoneFile, PruneSaysWhenItRemovesTooMuch) {
    std::vector<std::vector<std::string>> rows = {{"1", "默认", "@", "ns1.example.net.", "NS", "0", "86400", "正常"}};
    for (int i = 0; i < 19; ++i)
        rows.push_back({std::to_string(i + 2), "默认", "h" + std::to_string(i), "192.0.2." + std::to_string(i), "A",
                        "0", "600", "正常"});
    const RowTable twenty = listed(rows);
    const RowTable three = listed({rows[0], rows[1], rows[2]});
    const auto limit = [](const RowTable &zone, int kept) {
        std::string file;
        for (int i = 0; i < kept; ++i)
            file += "h" + std::to_string(i) + " 600 IN A 192.0.2." + std::to_string(i) + "\n";
        const std::optional<Reason> reason =
            make_plan(read_zone(file, "example.com"), zone, {.prune = true}).removal_limit;
        return reason ? reason_text(*reason) : std::string();
    };
    EXPECT_EQ(limit(twenty, 0), "it removes every record the zone holds");
    EXPECT_EQ(limit(twenty, 12), "it removes 7 of the zone's 20 records, more than 30%");
    EXPECT_EQ(limit(twenty, 13), ""); // 6 of 20: 30% is within
    EXPECT_EQ(limit(three, 1), "");   // a small zone: only emptying it stops apply
    EXPECT_EQ(limit(three, 0), "it removes every record the zone holds");
    EXPECT_FALSE(make_plan(read_zone("", "example.com"), twenty, {}).removal_limit); // no prune: no removal
}

// Two exports of one zone, a second apart, carry increasing serials in RFC 1982's order, also across
// 2^32 and after the YYYYMMDDnn serials of earlier exports.
TEST(ZoneFile, TheSerialGrowsWithTime) {
    const auto follows = [](const std::string &later, const std::string &earlier) {
        const uint32_t difference = static_cast<uint32_t>(std::stoull(later) - std::stoull(earlier));
        return difference != 0 && difference < (uint32_t(1) << 31);
    };
    const std::time_t christmas = 1798156800; // 2026-12-25T00:00:00Z
    EXPECT_TRUE(follows(serial_at(christmas + 1), serial_at(christmas)));
    EXPECT_TRUE(follows(serial_at(christmas), "2026122599"));
    EXPECT_TRUE(follows(serial_at(christmas + 86400 * 365), "2027122599"));
    const std::time_t wrap = (std::time_t(1) << 31) - 1; // the serial passes 2^32 here
    EXPECT_TRUE(follows(serial_at(wrap + 1), serial_at(wrap)));
}

// A snapshot is a new file every time, never written over another (on Windows too, whose C
// runtime ignores fopen's "x"), in a folder whose name need not be ASCII.
TEST(ZoneFile, SnapshotsAreNewFilesNeverWrittenOverOthers) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / utf8_path("快照-" + std::to_string(std::random_device()()));
    std::filesystem::create_directory(folder);
    const std::string name = std::string(reinterpret_cast<const char *>(folder.u8string().c_str()));
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        const SnapshotWrite written = write_snapshot(name, "example.com", shop);
        EXPECT_EQ(written.error, "");
        paths.push_back(written.path);
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
    for (const std::string &path : paths) {
        const std::optional<std::string> text = read_named_file(path);
        ASSERT_TRUE(text) << path;
        EXPECT_TRUE(text->starts_with("$ORIGIN example.com.\n")) << path;
        EXPECT_EQ(read_zone(*text, "example.com").records.size(), 11u);
    }
    const SnapshotWrite nowhere = write_snapshot(name + "/none", "example.com", shop);
    EXPECT_EQ(nowhere.path, "");
    EXPECT_NE(nowhere.error.find("cannot write the snapshot"), std::string::npos) << nowhere.error;
    std::filesystem::remove_all(folder);
}

// Text of the file goes into plan's lines escaped: a structured comment cannot drive the terminal.
TEST(ZoneFile, SkippedLinesCannotDriveTheTerminal) {
    const ZoneRead read = read_zone(";vexora line=\x1b[2J : x 600 IN A 192.0.2.1\n", "example.com");
    const std::string text = plan_text(make_plan(read, listed({}), {}));
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_NE(text.find("line \\x1b[2J"), std::string::npos) << text;
}

TEST(ZoneFile, SnapshotNamesStayInTheWorkingFolder) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"vexora-demo.com", "vexora-demo.com-T"},
        {"示例商店.中国", "xn--fsqp3lp2iix1a.xn--fiqs8s-T"},
        {"../../etc/cron.d/x", "_.._.._etc_cron.d_x-T"},
        {"..", "_.-T"},
        {"a\\b c", "a_b_c-T"},
        {"", "_-T"},
    };
    for (const auto &[domain, file] : cases)
        EXPECT_EQ(snapshot_file_name(domain, "T"), file) << domain;
}

} // namespace
} // namespace vexora::zone

namespace vexora::zone {
namespace {

// Every line that name servers or the service would refuse comes out of one run, so that the file
// is mended once; nothing is planned while any remains.
TEST(ZoneFile, OneRunNamesEveryErrorOfTheFile) {
    const ZoneRead read = read_zone("www 600 IN A 192.0.2.1\n"
                                    "bad 600 IN A 192.0.2\n"
                                    "a 1 IN A 192.0.2.5\n"
                                    "@ 600 IN MX 21 mx.example.com.\n"
                                    "$FOO bar\n"
                                    "d 600 IN A 192.0.2.6\n"
                                    "d 300 IN A 192.0.2.6\n"
                                    "c 600 IN CNAME x.example.net.\n"
                                    "c 600 IN TXT \"\\255\"\n",
                                    "example.com");
    const ZonePlan plan = make_plan(read, listed({}), {.prune = true});
    std::vector<int> lines;
    for (const LineError &e : plan.errors)
        lines.push_back(e.file_line);
    EXPECT_EQ(lines, (std::vector<int>{2, 3, 4, 5, 7, 8, 9, 9})) << plan_text(plan);
    EXPECT_EQ(plan.errors[0].reason.code, ReasonCode::syntax);
    EXPECT_TRUE(plan.changes.empty()) << "no record the service would refuse is planned";
}

// What name servers read from hand-written files and the service refuses in them, at its line.
TEST(ZoneFile, TheReaderRefusesWhatTheServiceCannotHoldAtItsLine) {
    struct Case {
        std::string text;
        std::vector<std::string> hosts;                  // of the records read
        std::vector<std::pair<int, std::string>> errors; // English reasons, as they begin
    };
    const std::vector<Case> cases = {
        // A relative $ORIGIN is below the one before it; an absolute one stands alone.
        {"$ORIGIN www\nx 600 IN A 192.0.2.1\n$ORIGIN sub.example.com.\ny 600 A 192.0.2.2\n$ORIGIN deeper ; c\n"
         "z 600 A 192.0.2.3\n",
         {"x.www", "y.sub", "z.deeper.sub"},
         {}},
        {"$ORIGIN a\\.b\nx 600 IN A 192.0.2.1\n", {}, {{2, "the owner name x.a\\.b holds U+002E"}}},
        // Owner names the service refuses: bidirectional controls and direction marks, bytes that
        // are not UTF-8, ASCII outside host names; those it takes stay, and what UTS #46 maps to
        // nothing (U+FEFF, U+200B) is gone from the name sent, as from any name looked up.
        {"a\xe2\x80\xae"
         "b 600 IN A 192.0.2.1\n"
         "z\xe2\x80\x8ew 600 IN A 192.0.2.1\n"
         "v\xef\xbb\xbfw 600 IN A 192.0.2.1\n"
         "\xff 600 IN A 192.0.2.1\n"
         "e\\032f 600 IN A 192.0.2.1\n"
         "*._dmarc 600 IN TXT \"v=DMARC1\"\n"
         "商店 600 IN A 192.0.2.1\n",
         {"vw", "*._dmarc", "xn--czrs0t"},
         {{1, "the owner name a\\226\\128\\174b holds U+202E"},
          {2, "the owner name z\\226\\128\\142w holds U+200E"},
          {4, "the owner name \\255 holds bytes that are not UTF-8"},
          {5, "the owner name e\\032f holds U+0020"}}},
        // Type numbers over 65535 never reach ldns's enums; within them a type the service does
        // not hold is skipped.
        {"x 600 IN TYPE239600 \\# 0\ny 600 CLASS70000 A 192.0.2.1\nz 600 IN TYPE65535 \\# 0\n",
         {},
         {{1, "TYPE239600: type and class numbers go up to 65535"}, {2, "CLASS70000"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const ZoneRead read = read_zone(c.text, "example.com");
        std::vector<std::string> hosts;
        for (const ZoneRecord &r : read.records)
            hosts.push_back(r.host);
        EXPECT_EQ(hosts, c.hosts);
        expect_errors(read.errors, c.errors);
    }
    EXPECT_EQ(read_zone("z 600 IN TYPE65535 \\# 0\n", "example.com").skipped.size(), 1u);
}

// TXT data of several strings is one text to the service: said where it is not the export's own
// split of a long text into strings of 255 bytes.
TEST(ZoneFile, TxtStringsJoinedAreWarnedOfAtTheirLine) {
    const ZoneRead read = read_zone("t 600 IN TXT \"v=spf1 \" \"-all\"\n"
                                    "long 600 IN TXT \"" +
                                        std::string(255, 'x') + "\" \"xy\"\n",
                                    "example.com");
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].value, "v=spf1 -all");
    ASSERT_EQ(read.warnings.size(), 1u);
    EXPECT_EQ(read.warnings[0].file_line, 1);
    const ZonePlan plan = make_plan(read, listed({}), {});
    ASSERT_EQ(plan.warnings.size(), 1u);
    EXPECT_EQ(cli::warning_text(plan.warnings[0]),
              "line 1: the 2 strings of this TXT record are joined into one text, the one the service holds");
}

} // namespace
} // namespace vexora::zone
