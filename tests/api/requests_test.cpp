// What each operation sends: method path, exact body, over the real transport.
#include "api_fixture.h"
#include "environment_setting.h"

#include "api/domain_operations.h"
#include "api/list_domains.h"
#include "api/list_records.h"
#include "api/record_operations.h"
#include "api/row_table.h"

#include <functional>

using namespace vexora;

using RequestsTest = vexora::test::ApiTest;
using vexora::test::code_reply;

// Calls the API operations against the fixture's scripted server and compares what arrives with
// the exact text expected: one POST per call, to the method's path, with the credentials and the
// format first and the operation's own keys after them in a fixed order. A second test passes base
// addresses through an environment variable and checks which are accepted and in what form they
// are kept.
TEST_F(RequestsTest, EachMethodPostsItsKeysInOrder) {
    server.reply_body(code_reply("1"));
    client_state().account = "a&b=c@例子.cn";
    client_state().password = "p w+%";
    // Form encoding of the two values above: a space becomes +, a literal + becomes %2B, and other
    // text is percent-encoded byte by byte as UTF-8, so 例 gives %E4%BE%8B.
    const std::string common = "login_email=a%26b%3Dc%40%E4%BE%8B%E5%AD%90.cn&login_password=p+w%2B%25&format=xml";
    RowTable rows;
    struct Case {
        std::function<void()> call;
        std::string path, keys;
    };
    // The last case passes empty strings throughout: each key is still sent, with nothing after
    // its equals sign, rather than left out.
    const std::vector<Case> cases = {
        {[&] { list_domains(rows); }, "/Domain.List", ""},
        {[] { create_domain("新 域名.cn"); }, "/Domain.Create", "&domain=%E6%96%B0+%E5%9F%9F%E5%90%8D.cn"},
        {[] { remove_domain("12"); }, "/Domain.Remove", "&domain_id=12"},
        {[&] { list_records("12", rows); }, "/Record.List", "&domain_id=12"},
        {[] { create_record("12", "_acme-challenge", "TXT", "默认", "v=spf1 ~all", "0", "600"); }, "/Record.Create",
         "&domain_id=12&sub_domain=_acme-challenge&record_type=TXT&record_line=%E9%BB%98%E8%AE%A4"
         "&value=v%3Dspf1+%7Eall&mx=0&ttl=600"},
        {[] { modify_record("12", "34", "@", "MX", "电信", "mx.example.", "10", "3600"); }, "/Record.Modify",
         "&domain_id=12&record_id=34&sub_domain=%40&record_type=MX&record_line=%E7%94%B5%E4%BF%A1"
         "&value=mx.example.&mx=10&ttl=3600"},
        {[] { remove_record("12", "34"); }, "/Record.Remove", "&domain_id=12&record_id=34"},
        {[] { set_record_status("12", "34", "disable"); }, "/Record.Status",
         "&domain_id=12&record_id=34&status=disable"},
        {[] { create_record("", "", "", "", "", "", ""); }, "/Record.Create",
         "&domain_id=&sub_domain=&record_type=&record_line=&value=&mx=&ttl="},
    };
    for (const Case &c : cases) {
        server.clear_requests();
        c.call();
        const auto requests = server.requests();
        // Ends the test on a missing or doubled request, since requests[0] is read next.
        ASSERT_EQ(requests.size(), 1u) << c.path;
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, c.path);
        EXPECT_EQ(requests[0].body, common + c.keys) << c.path;
        const std::string *type = requests[0].header("Content-Type");
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(*type, "application/x-www-form-urlencoded");
    }
}

TEST_F(RequestsTest, BaseAddressFromTheEnvironmentMustBeHttps) {
    struct Case {
        const char *value;
        bool accepted;
        std::string address;
    };
    for (const Case &c :
         {Case{"https://api.example/", true, "https://api.example/"},
          Case{"https://api.example/v2", true, "https://api.example/v2/"}, Case{"http://api.example/", false, ""},
          Case{"ftp://x/", false, ""}, Case{"https://", false, ""}}) {
        vexora::test::set_environment("VEXORA_API_BASE_ADDRESS", c.value);
        const std::string error = configure_api_from_environment();
        EXPECT_EQ(error.empty(), c.accepted) << c.value;
        if (c.accepted) {
            EXPECT_EQ(api_base_address(), c.address);
        }
    }
    // The variable belongs to the whole process and would otherwise reach the tests that run after
    // this one.
    vexora::test::clear_environment("VEXORA_API_BASE_ADDRESS");
}
