// Every method's result codes, as the client's tables name them, from the real sandbox.

#include "sandbox_fixture.h"

#include "api/domain_operations.h"
#include "api/message_texts.h"
#include "api/record_operations.h"

#include <map>

namespace vexora::test {
namespace {

// Whose credentials a case sends: those of the demo account, of the other account, of the demo
// account with a wrong password, or empty ones.
enum class Who { demo, other, wrong_password, nobody };

// One row of the table: the request to send, the account to send it as and the code that must come
// back. A row becomes a test of its own, so one wrong code does not hide the others.
struct CodeCase {
    const char *label;
    const char *method;
    std::vector<FormField>
        fields; // values may name {demo}, {chinese}, {other}, {record}, {chinese_record}, {other_record}
    std::string expected;
    // A row that stops at the expected code is sent as the demo account.
    Who who = Who::demo;
};

// GoogleTest prints a parameter with this operator; without it a failure would show the struct as
// raw bytes.
std::ostream &operator<<(std::ostream &out, const CodeCase &c) {
    return out << c.label;
}

// A record request whose fields are all valid for the demo domain, apart from the changes.
std::vector<FormField> record(std::initializer_list<FormField> changes = {}) {
    std::vector<FormField> fields{{"domain_id", "{demo}"}, {"sub_domain", "t"},    {"record_type", "A"},
                                  {"record_line", "默认"}, {"value", "192.0.2.1"}, {"mx", "0"},
                                  {"ttl", "600"}};
    // A change replaces the value of the field with the same key, and a key that is not in the
    // list has no effect. record({{"ttl", "1"}}) thus gives the full request with a TTL of 1, and
    // the code that comes back can be put down to that field.
    for (const FormField &change : changes)
        for (FormField &field : fields)
            if (field.key == change.key)
                field.value = change.value;
    return fields;
}
// Puts record_id second, right after domain_id, so the list passed in must hold at least one
// field. The list is taken by value, which leaves the caller's own unchanged.
std::vector<FormField> modify(std::vector<FormField> fields, const std::string &record_id = "{record}") {
    fields.insert(fields.begin() + 1, FormField{"record_id", record_id});
    return fields;
}
// An MX request for the host "m". The value has a default because most callers vary the priority
// alone; the case for priority 1 passes another value, so that it differs from the accepted case
// for priority 20 in more than its priority.
std::vector<FormField> mx(const std::string &priority, const std::string &value = "mail.example.net") {
    return record({{"sub_domain", "m"}, {"record_type", "MX"}, {"value", value}, {"mx", priority}});
}

// A code has its meaning within a method: "5" is a domain that exists for Domain.Create, but one
// that does not for Domain.Remove. A domain id that is no number gives "4" from Record.Create and
// Record.Modify, yet "5" from Record.Remove. Limits are tested on both sides: priorities 1 and 20
// pass while 0 and 21 give "12", TTL 2 passes while 1 gives "11", and a TXT of 4096 bytes passes
// while 4097 give "9". Rows on the other account's records pair {other} with {other_record}, so
// that ownership alone explains the "6".
const std::vector<CodeCase> code_cases = {
    // Credentials: "-1" on every method.
    {"list wrong password", "Domain.List", {}, "-1", Who::wrong_password},
    {"list no credentials", "Domain.List", {}, "-1", Who::nobody},
    {"create domain wrong password", "Domain.Create", {{"domain", "fresh.example"}}, "-1", Who::wrong_password},
    {"remove domain wrong password", "Domain.Remove", {{"domain_id", "{demo}"}}, "-1", Who::wrong_password},
    {"record list wrong password", "Record.List", {{"domain_id", "{demo}"}}, "-1", Who::wrong_password},
    {"record create wrong password", "Record.Create", record(), "-1", Who::wrong_password},
    {"record modify wrong password", "Record.Modify", modify(record()), "-1", Who::wrong_password},
    {"record remove wrong password",
     "Record.Remove",
     {{"domain_id", "{demo}"}, {"record_id", "{record}"}},
     "-1",
     Who::wrong_password},
    {"record status wrong password",
     "Record.Status",
     {{"domain_id", "{demo}"}, {"record_id", "{record}"}, {"status", "disable"}},
     "-1",
     Who::wrong_password},

    {"domain list", "Domain.List", {}, "1"},

    // Domain.Create
    {"one label", "Domain.Create", {{"domain", "localhost"}}, "4"},
    {"empty name", "Domain.Create", {{"domain", ""}}, "4"},
    {"empty label", "Domain.Create", {{"domain", "a..example"}}, "4"},
    {"final dot", "Domain.Create", {{"domain", "dot.example."}}, "4"},
    {"blank in name", "Domain.Create", {{"domain", "a b.example"}}, "4"},
    {"hyphen at label start", "Domain.Create", {{"domain", "-a.example"}}, "4"},
    {"underscore", "Domain.Create", {{"domain", "a_b.example"}}, "4"},
    {"address, not a name", "Domain.Create", {{"domain", "192.0.2.1"}}, "4"},
    {"exists in own account", "Domain.Create", {{"domain", "vexora-demo.com"}}, "5"},
    {"exists, other case", "Domain.Create", {{"domain", "VEXORA-Demo.COM"}}, "5"},
    {"exists in other account", "Domain.Create", {{"domain", "other-owner.example"}}, "5"},
    {"new ASCII domain", "Domain.Create", {{"domain", "brand-new.example"}}, "1"},
    {"new Chinese domain", "Domain.Create", {{"domain", "新域名.中国"}}, "1"},

    // Domain.Remove
    {"remove id not a number", "Domain.Remove", {{"domain_id", "12a"}}, "4"},
    {"remove empty id", "Domain.Remove", {{"domain_id", ""}}, "4"},
    {"remove no such domain", "Domain.Remove", {{"domain_id", "999999999"}}, "5"},
    {"remove domain of other account", "Domain.Remove", {{"domain_id", "{other}"}}, "6"},
    {"other account removes demo's", "Domain.Remove", {{"domain_id", "{demo}"}}, "6", Who::other},

    // Record.List
    {"records of own domain", "Record.List", {{"domain_id", "{demo}"}}, "1"},
    {"records, id not a number", "Record.List", {{"domain_id", "x"}}, "4"},
    {"records of no such domain", "Record.List", {{"domain_id", "999999999"}}, "5"},
    {"records of other account", "Record.List", {{"domain_id", "{other}"}}, "6"},

    // Record.Create: the domain
    {"create, domain id not a number", "Record.Create", record({{"domain_id", "abc"}}), "4"},
    {"create, no such domain", "Record.Create", record({{"domain_id", "999999999"}}), "5"},
    {"create, domain of other account", "Record.Create", record({{"domain_id", "{other}"}}), "6"},
    // host names
    {"host with blank", "Record.Create", record({{"sub_domain", "a b"}}), "8"},
    {"empty host", "Record.Create", record({{"sub_domain", ""}}), "8"},
    {"host with punctuation", "Record.Create", record({{"sub_domain", "bad!"}}), "8"},
    {"star not first", "Record.Create", record({{"sub_domain", "a.*"}}), "8"},
    {"empty host label", "Record.Create", record({{"sub_domain", "a..b"}}), "8"},
    {"Chinese host", "Record.Create", record({{"sub_domain", "主页"}}), "8"},
    {"wildcard host", "Record.Create", record({{"sub_domain", "*.wild"}}), "1"},
    {"underscore labels", "Record.Create",
     record({{"sub_domain", "_acme-challenge.www"}, {"record_type", "TXT"}, {"value", "token-123"}}), "1"},
    // values by type
    {"A out of range", "Record.Create", record({{"value", "256.1.1.1"}}), "9"},
    {"A given IPv6", "Record.Create", record({{"value", "2001:db8::5"}}), "9"},
    {"A empty", "Record.Create", record({{"value", ""}}), "9"},
    {"AAAA", "Record.Create", record({{"record_type", "AAAA"}, {"value", "2001:db8::5"}}), "1"},
    {"AAAA given IPv4", "Record.Create", record({{"record_type", "AAAA"}, {"value", "192.0.2.5"}}), "9"},
    {"CNAME with final dot", "Record.Create",
     record({{"sub_domain", "c1"}, {"record_type", "CNAME"}, {"value", "target.example.net."}}), "1"},
    {"CNAME without final dot", "Record.Create",
     record({{"sub_domain", "c2"}, {"record_type", "CNAME"}, {"value", "target.example.net"}}), "1"},
    {"CNAME with blank", "Record.Create",
     record({{"sub_domain", "c3"}, {"record_type", "CNAME"}, {"value", "bad host.example"}}), "9"},
    {"URL", "Record.Create", record({{"record_type", "URL"}, {"value", "https://www.example.net/start"}}), "1"},
    {"URL not web", "Record.Create", record({{"record_type", "URL"}, {"value", "ftp://files.example.net/"}}), "9"},
    {"TXT of 4097 bytes", "Record.Create", record({{"record_type", "TXT"}, {"value", std::string(4097, 'x')}}), "9"},
    {"TXT of 4096 bytes", "Record.Create", record({{"record_type", "TXT"}, {"value", std::string(4096, 'x')}}), "1"},
    {"TXT of 256 bytes", "Record.Create",
     record({{"sub_domain", "t256"}, {"record_type", "TXT"}, {"value", std::string(256, 'x')}}), "1"},
    {"TXT with a C1 control", "Record.Create", record({{"record_type", "TXT"}, {"value", "a\u009bb"}}), "9"},
    {"TXT with a line separator", "Record.Create", record({{"record_type", "TXT"}, {"value", "a\u2028b"}}), "9"},
    {"TXT with blanks", "Record.Create", record({{"record_type", "TXT"}, {"value", "v=spf1 -all"}}), "1"},
    {"TXT with a line break", "Record.Create", record({{"record_type", "TXT"}, {"value", "one\ntwo"}}), "9"},
    // NS
    {"NS at @", "Record.Create", record({{"sub_domain", "@"}, {"record_type", "NS"}, {"value", "ns.example.net"}}),
     "10"},
    {"NS for a subzone", "Record.Create",
     record({{"sub_domain", "zone"}, {"record_type", "NS"}, {"value", "ns1.example.net"}}), "1"},
    // TTL
    {"TTL 1", "Record.Create", record({{"ttl", "1"}}), "11"},
    {"TTL 0", "Record.Create", record({{"ttl", "0"}}), "11"},
    {"TTL not a number", "Record.Create", record({{"ttl", "10m"}}), "11"},
    {"TTL negative", "Record.Create", record({{"ttl", "-600"}}), "11"},
    {"TTL empty", "Record.Create", record({{"ttl", ""}}), "11"},
    {"TTL 2", "Record.Create", record({{"sub_domain", "ttl2"}, {"ttl", "2"}}), "1"},
    // MX priorities
    {"MX priority 0", "Record.Create", mx("0"), "12"},
    {"MX priority 21", "Record.Create", mx("21"), "12"},
    {"MX priority not a number", "Record.Create", mx("high"), "12"},
    {"MX priority 20", "Record.Create", mx("20"), "1"},
    {"MX priority 1", "Record.Create", mx("1", "mail2.example.net"), "1"},
    {"MX to an address", "Record.Create", mx("5", "192.0.2.1"), "9"},
    // duplicates and CNAME conflicts, against the demo zone
    {"duplicate of demo record", "Record.Create", record({{"sub_domain", "@"}, {"value", "203.0.113.10"}}), "13"},
    {"A beside the www CNAME", "Record.Create", record({{"sub_domain", "www"}}), "13"},
    {"CNAME beside an A", "Record.Create",
     record({{"sub_domain", "mx1"}, {"record_type", "CNAME"}, {"value", "elsewhere.example.net"}}), "13"},
    {"same host on another line", "Record.Create", record({{"sub_domain", "www"}, {"record_line", "电信"}}), "1"},
    {"second A, other value", "Record.Create", record({{"sub_domain", "@"}, {"value", "203.0.113.11"}}), "1"},
    // type and line outside the client's lists: codes it has no text for
    {"unknown type", "Record.Create", record({{"record_type", "SRV"}}), "20"},
    {"unknown line", "Record.Create", record({{"record_line", "火星"}}), "21"},

    // Record.Modify
    {"modify, domain id not a number", "Record.Modify", modify(record({{"domain_id", "x"}})), "4"},
    {"modify, no such domain", "Record.Modify", modify(record({{"domain_id", "999999999"}})), "5"},
    {"modify, domain of other account", "Record.Modify", modify(record({{"domain_id", "{other}"}}), "{other_record}"),
     "6"},
    {"modify, record id not a number", "Record.Modify", modify(record(), "r1"), "7"},
    {"modify, no such record", "Record.Modify", modify(record(), "999999999"), "7"},
    {"modify, record of another domain", "Record.Modify", modify(record(), "{chinese_record}"), "7"},
    {"modify, bad host", "Record.Modify", modify(record({{"sub_domain", "a b"}})), "8"},
    {"modify, bad value", "Record.Modify", modify(record({{"value", "1.2.3"}})), "9"},
    {"modify to NS at @", "Record.Modify",
     modify(record({{"sub_domain", "@"}, {"record_type", "NS"}, {"value", "ns.example.net"}})), "10"},
    {"modify, TTL 1", "Record.Modify", modify(record({{"ttl", "1"}})), "11"},
    {"modify, MX priority 0", "Record.Modify", modify(mx("0")), "12"},
    {"modify into a duplicate", "Record.Modify", modify(record({{"sub_domain", "@"}, {"value", "203.0.113.10"}})),
     "13"},
    {"modify to its own content", "Record.Modify",
     modify(record({{"sub_domain", "ipv6"}, {"record_type", "AAAA"}, {"value", "2001:db8:85a3::8a2e:370:7334"}})), "1"},

    // Record.Remove
    {"remove record, domain not a number", "Record.Remove", {{"domain_id", "x"}, {"record_id", "{record}"}}, "5"},
    {"remove record, no such domain", "Record.Remove", {{"domain_id", "999999999"}, {"record_id", "{record}"}}, "5"},
    {"remove record of other account",
     "Record.Remove",
     {{"domain_id", "{other}"}, {"record_id", "{other_record}"}},
     "6"},
    {"remove record, id not a number", "Record.Remove", {{"domain_id", "{demo}"}, {"record_id", "x"}}, "7"},
    {"remove record of another domain",
     "Record.Remove",
     {{"domain_id", "{demo}"}, {"record_id", "{chinese_record}"}},
     "7"},

    // Record.Status
    {"status, no such domain",
     "Record.Status",
     {{"domain_id", "999999999"}, {"record_id", "{record}"}, {"status", "disable"}},
     "5"},
    {"status of other account",
     "Record.Status",
     {{"domain_id", "{other}"}, {"record_id", "{other_record}"}, {"status", "disable"}},
     "6"},
    {"status, no such record",
     "Record.Status",
     {{"domain_id", "{demo}"}, {"record_id", "999999999"}, {"status", "disable"}},
     "7"},
    {"status neither enable nor disable",
     "Record.Status",
     {{"domain_id", "{demo}"}, {"record_id", "{record}"}, {"status", "Enable"}},
     "22"},
    {"status enable", "Record.Status", {{"domain_id", "{demo}"}, {"record_id", "{record}"}, {"status", "enable"}}, "1"},
};

// Joins the sandbox fixture with the table, and turns the placeholders in the table into ids that
// exist in the running sandbox.
class SandboxCodes : public SandboxTest, public ::testing::WithParamInterface<CodeCase> {
protected:
    // Ids of the seeded zones, read once through the client's own list operations.
    static std::map<std::string, std::string> &placeholders() {
        // Filled on the first call and kept for the later cases. The first list is read without a
        // log-in here, so the demo account must be the current one when a test body starts.
        static std::map<std::string, std::string> ids;
        // Assigning through [] adds a key even when the id found is empty, so a failed lookup is
        // not repeated by the next case; the check at the end reports it instead.
        if (ids.empty()) {
            // Both demo zones are looked up in this one list, which saves a second request.
            const RowTable demo_domains = listed_domains();
            ids["{demo}"] = id_where(demo_domains, 1, "vexora-demo.com");
            ids["{chinese}"] = id_where(demo_domains, 1, "示例商店.中国");
            // Column 2 is searched for the host "ipv6". This must be the AAAA record that the case
            // "modify to its own content" sends again unchanged: given to another record, the same
            // content would be a duplicate and not the expected "1".
            ids["{record}"] = id_where(listed_records(ids["{demo}"]), 2, "ipv6");
            // The cases need just some record of this zone, so the id in the first row will do.
            ids["{chinese_record}"] = listed_records(ids["{chinese}"]).cell(0, 0);
            // The demo account cannot list this zone, since Record.List answers "6" for a domain
            // of another account. Its ids have to be read as its owner.
            log_in_as_other();
            ids["{other}"] = id_where(listed_domains(), 1, "other-owner.example");
            ids["{other_record}"] = listed_records(ids["{other}"]).cell(0, 0);
            // Goes back to the demo account, so that a caller finds the same log-in as before the
            // call.
            log_in_as_demo();
            // An EXPECT is used because a function that returns a value cannot contain an ASSERT;
            // it also lets one run name each id that is missing.
            for (const auto &[name, id] : ids)
                EXPECT_FALSE(id.empty()) << name;
        }
        return ids;
    }
};

// Fills in the ids, logs in as the case asks, sends the request and compares the code. The ids
// must come before the log-in, because the first lookup switches accounts and ends as demo. In the
// other order, the case "other account removes demo's" could be sent by the demo account itself
// and remove the domain the rest of the table relies on.
TEST_P(SandboxCodes, AnswersWithTheCodeOfTheTable) {
    const CodeCase &c = GetParam();
    // The parameter is const, so the ids are filled into a copy.
    std::vector<FormField> fields = c.fields;
    // A value is replaced only when the whole of it is a placeholder: "{demo}" becomes an id,
    // while "x{demo}" would be sent as it stands. Other values, such as "999999999", go out
    // unchanged.
    for (FormField &field : fields)
        if (const auto found = placeholders().find(field.value); found != placeholders().end())
            field.value = found->second;
    switch (c.who) {
    case Who::demo:
        log_in_as_demo();
        break;
    case Who::other:
        log_in_as_other();
        break;
    case Who::wrong_password:
        // One more character makes the password wrong whatever the sandbox's own is, while the
        // account name stays a real one.
        log_in(sandbox->account(), sandbox->password() + "x");
        break;
    case Who::nobody:
        log_in("", "");
        break;
    }
    EXPECT_EQ(code_of(c.method, fields), c.expected);
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, SandboxCodes, ::testing::ValuesIn(code_cases),
                         [](const ::testing::TestParamInfo<CodeCase> &info) {
                             // GoogleTest takes only letters, digits and underscores in a test
                             // name, so "TTL 1" becomes "TTL_1". Labels that differ in nothing but
                             // blanks or punctuation would end up equal, and GoogleTest stops the
                             // program on a duplicate name; a new label must differ in its letters
                             // or digits.
                             std::string name;
                             // The cast is needed because isalnum is undefined for a negative
                             // char, which a byte of a non-ASCII label can be.
                             for (const char *p = info.param.label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

using SandboxMessages = SandboxTest;

// The client's operations turn the sandbox's codes into their texts, including the ones it
// reads as unknown.
TEST_F(SandboxMessages, OperationsReadTheCodes) {
    // The id is read first, while the demo account is logged in, and is used again below under
    // other credentials.
    const RowTable table = listed_domains();
    const std::string demo = id_where(table, 1, "vexora-demo.com");
    // The name is taken, which the table above lists as "5"; "no-dot" has a single label and "abc"
    // is no number, both "4". The same code has to come out as two different texts, so the client
    // must read it by method.
    EXPECT_EQ(create_domain("vexora-demo.com"), texts::domain_exists);
    EXPECT_EQ(create_domain("no-dot"), texts::domain_invalid);
    EXPECT_EQ(remove_domain("abc"), texts::domain_id_wrong);
    EXPECT_EQ(create_record(demo, "a b", "A", "默认", "192.0.2.1", "0", "600"), texts::host_wrong);
    EXPECT_EQ(create_record(demo, "x", "A", "默认", "192.0.2.1", "1", "1"), texts::ttl_too_small);
    // The sandbox answers this type with "20", and the client falls back to its general text.
    EXPECT_EQ(create_record(demo, "x", "SRV", "默认", "192.0.2.1", "0", "600"), texts::unknown_error);
    EXPECT_EQ(set_record_status(demo, "999999999", "disable"), texts::record_missing);

    log_in_as_other();
    // The id is a real one, but it belongs to the demo account, so the answer is about the owner
    // and not about a missing domain.
    EXPECT_EQ(remove_domain(demo), texts::not_owner);

    // A rejected create leaves the credentials; a rejected modify clears them.
    log_in(sandbox->account(), "wrong");
    EXPECT_EQ(create_record(demo, "x", "A", "默认", "192.0.2.1", "0", "600"), texts::account_rejected);
    // Shows that the rejected create kept the log-in, so the modify below goes out with the same
    // wrong password. The order matters: a modify sent first would have cleared what this line
    // checks.
    EXPECT_EQ(client_state().password, "wrong");
    // The record id "1" need not exist, because the rejection of the account is expected to come
    // before the record counts.
    EXPECT_EQ(modify_record(demo, "1", "x", "A", "默认", "192.0.2.1", "0", "600"), texts::account_rejected);
    EXPECT_TRUE(client_state().account.empty());
}

} // namespace
} // namespace vexora::test
