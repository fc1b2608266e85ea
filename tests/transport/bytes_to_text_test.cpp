#include "text/process_text.h"
#include "transport/bytes_to_text.h"

#include "environment_setting.h"

#include <gtest/gtest.h>

using vexora::bytes_to_text;

TEST(BytesToText, DecodesNamedCharacterSets) {
    struct Case {
        std::string bytes, charset, text;
    };
    const std::vector<Case> cases = {
        {"\xE8\xBF\x9E\xE6\x8E\xA5\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE5\xA4\xB1\xE8\xB4\xA5", "utf-8",
         "连接服务器失败"},
        {"", "utf-8", ""},
        {"plain", "UTF-8", "plain"},
        {"\xEF\xBB\xBF<code>1</code>", "utf-8", "<code>1</code>"}, // byte-order mark dropped
        {"\xC1\xAC\xBD\xD3", "gbk", "连接"},
        {"\xE9", "iso-8859-1", "é"},
        {std::string("a\0b", 3), "utf-8", std::string("a\0b", 3)},
        // Invalid sequences: one U+FFFD per maximal ill-formed part.
        {"a\xFF"
         "b",
         "utf-8",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE8\xBF", "utf-8", "\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "utf-8", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"\xC0\xAF", "utf-8", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xC1\xAC\xFF", "gbk", "连\xEF\xBF\xBD"},
        {"text", "no-such-charset", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bytes_to_text(c.bytes, c.charset), c.text) << c.charset << " " << c.bytes;
        // Taken over or decoded, the text is the same; sequences that straddle the eight-byte
        // steps of the ASCII scan too.
        for (const std::string &pad : {std::string(), std::string(5, 'x'), std::string(13, 'y')}) {
            std::string bytes = pad + c.bytes;
            const std::string expected = c.text.empty() && !c.bytes.empty() ? "" : pad + c.text;
            if (c.bytes.rfind("\xEF\xBB\xBF", 0) == 0 && !pad.empty())
                continue; // a mark only counts at the start
            EXPECT_EQ(bytes_to_text(std::move(bytes), c.charset), expected) << c.charset << " " << c.bytes;
        }
    }
}

TEST(BytesToText, AReplyThatIsUtf8AlreadyIsTakenOverNotCopied) {
    std::string reply(1 << 20, 'a');
    reply += "\xE9\xBB\x98\xE8\xAE\xA4"; // 默认
    const char *storage = reply.data();
    const std::string text = bytes_to_text(std::move(reply), "utf-8");
    EXPECT_EQ(text.data(), storage);
    EXPECT_EQ(text.size(), (1u << 20) + 6);
}

// Windows hands a program its environment in the ANSI code page unless it asks for the wide form.
TEST(ProcessText, EnvironmentValuesKeepTheirChineseCharacters) {
    vexora::test::set_environment("VEXORA_TEST_VALUE", "示例商店.中国 电信");
    EXPECT_EQ(vexora::environment_value("VEXORA_TEST_VALUE"), std::optional<std::string>("示例商店.中国 电信"));
    vexora::test::clear_environment("VEXORA_TEST_VALUE");
    EXPECT_EQ(vexora::environment_value("VEXORA_TEST_VALUE"), std::nullopt);
}
