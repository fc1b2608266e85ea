#pragma once
// Text from elsewhere made safe to show: one line, no screen controls, and for JSON a string that
// always parses.

#include <string>
#include <string_view>

namespace vexora {

// A cell as the table and tsv formats write it, so that text from the service can neither break a
// row nor drive the terminal: tab, line feed, carriage return and backslash as "\t", "\n", "\r",
// "\\"; the other C0 controls, DEL and bytes that are not UTF-8 as "\x1b"; C1 controls, the
// bidirectional overrides and marks, the line and paragraph separators, U+FEFF and U+200B as
// "\u009b", "\u202e" (the set of text/screen_controls.h).
std::string tsv_escape(std::string_view cell);

// A JSON string literal; bytes that are not UTF-8 become U+FFFD, so the output always parses.
std::string json_quote(std::string_view text);

} // namespace vexora
