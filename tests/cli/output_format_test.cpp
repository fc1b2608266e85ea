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
    // JSON on a terminal is read there too: DEL, C1 (CSI among them) and the bidirectional
    // overrides as \u escapes, which every JSON reader turns back into the same text.
    EXPECT_EQ(json_quote("a\x7f\xC2\x9B"
                         "2J\xE2\x80\xAEtxt\xE2\x81\xA6\xC2\xA0"),
              "\"a\\u007f\\u009b2J\\u202etxt\\u2066\xC2\xA0\"");
    EXPECT_EQ(json_quote("\u200F\u2028\uFEFF"), "\"\\u200f\\u2028\\ufeff\"");
}

TEST(OutputFormat, TableAndTsvCellsCannotDriveTheTerminal) {
    struct Case {
        std::string cell, written;
    };
    const std::vector<Case> cases = {
        {"a\tb\nc\rd\\e", "a\\tb\\nc\\rd\\\\e"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},                               // CSI
        {"\x1b]8;;https://x.example\x07link", "\\x1b]8;;https://x.example\\x07link"}, // OSC
        {"del\x7f", "del\\x7f"},
        {"\xC2\x9B"
         "2J",
         "\\u009b2J"},                                          // CSI as one C1 character
        {"\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009f\xC2\xA0"}, // C1's ends; NBSP stays
        {"evil\xE2\x80\xAEtxt.exe", "evil\\u202etxt.exe"},
        {"\xE2\x80\xAA\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\xAF", "\\u202a\\u202d\\u2066\\u2069\xE2\x80\xAF"},
        // Direction marks, line and paragraph separators, the invisible U+FEFF and U+200B; the
        // joiners U+200C and U+200D that scripts need stay.
        {"a\u200Eb\u200Fc\u061Cd\u2028e\u2029f\uFEFFg\u200Bh\u200C\u200D",
         "a\\u200eb\\u200fc\\u061cd\\u2028e\\u2029f\\ufeffg\\u200bh\u200C\u200D"},
        {"\x9B"
         "2J|\xE9\xBB",
         "\\x9b2J|\\xe9\\xbb"},                           // not UTF-8
        {"默认 \xEF\xBF\xBD ok", "默认 \xEF\xBF\xBD ok"}, // U+FFFD itself stays
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(tsv_escape(c.cell), c.written);
        EXPECT_EQ(format_rows(OutputFormat::tsv, {{"h", "h"}}, {{c.cell}}), c.written + "\n");
        EXPECT_EQ(format_rows(OutputFormat::table, {{"h", "h"}}, {{c.cell}}), "h\n" + c.written + "\n");
    }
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
