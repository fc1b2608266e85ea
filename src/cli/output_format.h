#pragma once
// How a list is written: an aligned table for people, tab-separated lines or JSON for scripts.

#include <string>
#include <string_view>
#include <vector>

namespace vexora::cli {

enum class OutputFormat { table, tsv, json };

using Cells = std::vector<std::string>;

// Tab, line feed, carriage return and backslash as "\t", "\n", "\r", "\\": one row, one line.
std::string tsv_escape(std::string_view cell);

// A JSON string literal; bytes that are not UTF-8 become U+FFFD, so the output always parses.
std::string json_quote(std::string_view text);

// Terminal columns taken by UTF-8 text: East Asian wide and full-width characters count two.
size_t display_width(std::string_view text);

// The rows under their headers in the format; rows shorter than the headers read as empty cells.
std::string format_rows(OutputFormat format, const Cells &headers, const std::vector<Cells> &rows);

} // namespace vexora::cli
