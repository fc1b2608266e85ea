/*
 * Compares form_encode's output and whole request bodies as exact text, so a change in escaping or
 * field order fails.
 */
#include "api/form_encoding.h"

#include <gtest/gtest.h>

using vexora::form_encode;

TEST(FormEncoding, FollowsTheUrlStandardSerialisation) {
    struct Case {
        std::string value, encoded;
    };
    // A space becomes '+', and bytes outside letters, digits and *-._ become % with two capital
    // hex digits, byte by byte: 中 is three UTF-8 bytes, %E4%B8%AD.
    const std::vector<Case> cases = {
        {"", ""},
        {"AZaz09*-._", "AZaz09*-._"},
        {"a b", "a+b"},
        {"&=+%", "%26%3D%2B%25"},
        {"~!'()/:@?#", "%7E%21%27%28%29%2F%3A%40%3F%23"},
        {"中文", "%E4%B8%AD%E6%96%87"},
        {std::string("\0\n\xFF", 3), "%00%0A%FF"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(form_encode(c.value), c.encoded) << c.value;
}

TEST(FormEncoding, BodyStartsWithTheCredentialsEvenWhenEmpty) {
    EXPECT_EQ(vexora::request_body("", "", {}), "login_email=&login_password=&format=xml");
    EXPECT_EQ(vexora::request_body("a b@x.cn", "p&=+%", {{"domain", "例子.cn"}, {"ttl", ""}}),
              "login_email=a+b%40x.cn&login_password=p%26%3D%2B%25&format=xml&domain=%E4%BE%8B%E5%AD%90.cn&ttl=");
}
