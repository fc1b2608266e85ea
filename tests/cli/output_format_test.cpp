// The output formats on texts no scripted reply carries well: bytes that are not UTF-8, wide text.

#include "cli/output_format.h"

#include <gtest/gtest.h>

namespace vexora::cli {
namespace {

TEST(OutputFormat, JsonStaysValidOnAnyBytes) {
    EXPECT_EQ(json_quote("默认"), "\"默认\"");
    EXPECT_EQ(json_quote(std::string("a\0b\x1f", 4)), "\"a\\u0000b\\u001f\"");
    // A lone continuation byte, a truncated sequence, an overlong slash and a surrogate.
    EXPECT_EQ(
        json_quote("\x80|\xE9\xBB|\xC0\xAF|\xED\xA0\x80"),
        "\"\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(json_quote("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\"");
}

TEST(OutputFormat, TableColumnsAlignByTerminalWidth) {
    EXPECT_EQ(display_width("MX优先级"), 8u);
    EXPECT_EQ(display_width("ｗ"), 2u); // full-width Latin
    EXPECT_EQ(
        format_rows(OutputFormat::table, {{"域名", "name"}, {"id", "id"}}, {{"a.cn", "1"}, {"示例.中国", "22"}, {}}),
        "域名       id\n"
        "a.cn       1\n"
        "示例.中国  22\n"
        "           \n");
}

} // namespace
} // namespace vexora::cli
