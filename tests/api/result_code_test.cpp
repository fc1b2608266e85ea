// The code tables of the six change operations and the common message rules.
#include "api_fixture.h"

#include "api/domain_operations.h"
#include "api/record_operations.h"
#include "api/result_code.h"
#include "regex/regex_matcher.h"

#include <functional>
#include <map>

using namespace vexora;

using ResultCodeTest = vexora::test::ApiTest;
using vexora::test::code_reply;

namespace {

// Checks how the code in a reply becomes the message an operation returns. A table pairs each
// change operation, called with fixed arguments, with the messages its codes should give, and the
// tests run the operations against scripted codes, against no reply at all and after a rejection
// of the credentials. Account, password and the regex matcher are state shared with the code under
// test, so the order of the steps matters.
struct Operation {
    std::string name;
    std::function<std::string()> call;
    std::map<std::string, std::string> table; // code → message, the shared rows included
    // Set for create_record alone: code -1 still gives the rejection message there, but account
    // and password stay in place.
    bool keeps_credentials_on_rejection = false;
};

std::vector<Operation> operations() {
    const std::map<std::string, std::string> editing = {
        {"4", "域名ID错误"},      {"5", "域名不存在"},     {"6", "非域名所有者"},
        {"8", "主机记录错误"},    {"9", "记录值错误"},     {"10", "不能为@记录设置NS类型"},
        {"11", "TTL 必须大于 1"}, {"12", "MX 必须大于 1"}, {"13", "记录重复或者和 CNAME 记录冲突"}};
    const std::map<std::string, std::string> removing = {
        {"5", "域名不存在"}, {"6", "非域名所有者"}, {"7", "记录不存在"}};
    // Takes the table by value, so create_record and modify_record can both start from editing and
    // differ only in the text for code 1.
    auto with = [](std::map<std::string, std::string> table, const std::string &success) {
        table["1"] = success;
        table["-1"] = "账号验证失败";
        return table;
    };
    return {
        {"create_domain", [] { return create_domain("a.cn"); },
         with({{"4", "域名无效"}, {"5", "域名已存在"}}, "添加域名成功")},
        {"remove_domain", [] { return remove_domain("1"); },
         with({{"4", "域名ID错误"}, {"5", "域名不存在"}, {"6", "非域名所有者"}}, "删除域名成功")},
        {"create_record", [] { return create_record("1", "www", "A", "默认", "1.2.3.4", "0", "600"); },
         with(editing, "添加记录成功"), true},
        {"modify_record", [] { return modify_record("1", "2", "www", "A", "默认", "1.2.3.4", "0", "600"); },
         with(editing, "修改记录成功")},
        {"remove_record", [] { return remove_record("1", "2"); }, with(removing, "删除记录成功")},
        {"set_record_status", [] { return set_record_status("1", "2", "enable"); }, with(removing, "设置状态成功")},
    };
}

} // namespace

TEST_F(ResultCodeTest, EveryCodeGivesItsMessage) {
    // Codes count as text, not as numbers: 01, +1 and 1.0 are not the success code 1. They give
    // 未知错误, as do 2, 3, 14 and the empty code, which no table holds.
    const std::vector<std::string> codes = {"1",  "-1", "2",  "3",  "4",  "5",  "6",  "7",   "8", "9",
                                            "10", "11", "12", "13", "14", "01", "+1", "1.0", ""};
    for (const Operation &op : operations()) {
        for (const std::string &code : codes) {
            SCOPED_TRACE(op.name + " code " + code);
            // Set again for every code, because the -1 earlier in the list clears them for most
            // operations.
            client_state().account = "user@example.com";
            client_state().password = "pw";
            server.reply_body(code_reply(code));
            const auto row = op.table.find(code);
            EXPECT_EQ(op.call(), row == op.table.end() ? "未知错误" : row->second);
            const bool cleared = code == "-1" && !op.keeps_credentials_on_rejection;
            EXPECT_EQ(credentials_cleared(), cleared);
        }
    }
}

TEST_F(ResultCodeTest, NoReplyIsAConnectionFailureAndLeavesTheMatcherAlone) {
    server.reply_body("");
    shared_matcher->create("(k)");
    shared_matcher->search("kk");
    for (const Operation &op : operations()) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(op.call(), "连接服务器失败");
        EXPECT_FALSE(credentials_cleared());
    }
    // The search made before the loop can still be read, so none of the failed calls replaced its
    // result.
    EXPECT_EQ(shared_matcher->match_text(2), "k");
}

TEST_F(ResultCodeTest, AfterARejectionTheNextBodyCarriesEmptyCredentials) {
    server.reply_body(code_reply("-1"));
    EXPECT_EQ(remove_domain("9"), "账号验证失败");
    server.clear_requests();
    remove_domain("9");
    EXPECT_EQ(server.requests().at(0).body, "login_email=&login_password=&format=xml&domain_id=9");

    // create_record keeps them: the next request still sends the old ones.
    client_state().account = "a";
    client_state().password = "b";
    create_record("1", "www", "A", "默认", "1.2.3.4", "0", "600");
    // Drops the request of create_record, so that at(0) below is the one from remove_record.
    server.clear_requests();
    remove_record("1", "2");
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(server.requests().at(0).body.rfind("login_email=a&login_password=b&", 0), 0u);
}

TEST_F(ResultCodeTest, ReadsOnlyTheFirstCodeElement) {
    EXPECT_EQ(read_result_code("<code>5</code>\n<code>1</code>"), "5");
    EXPECT_EQ(read_result_code("<Code>1</CODE>"), "1");
    // Within one line the value runs to the last closing tag and takes an earlier one along; in
    // the first check the line break keeps the second element out.
    EXPECT_EQ(read_result_code("<code>1</code><x></code>"), "1</code><x>");
    destroy_shared_matcher();
    EXPECT_EQ(read_result_code("<code>1</code>"), ""); // no matcher: no code, "未知错误" for the caller
}
