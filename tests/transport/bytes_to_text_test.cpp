#include "transport/bytes_to_text.h"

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
    for (const Case &c : cases)
        EXPECT_EQ(bytes_to_text(c.bytes, c.charset), c.text) << c.charset << " " << c.bytes;
}
