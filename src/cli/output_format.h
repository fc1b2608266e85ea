#pragma once
// How a list is written: an aligned table for people, tab-separated lines or JSON for scripts.

#include "text/escaped_text.h"

#include <string>
#include <string_view>
#include <vector>

namespace vexora::cli {

enum class OutputFormat { table, tsv, json };

using Cells = std::vector<std::string>;

// How a cell is written in JSON: a string; a number when it is a whole number (a string
// otherwise, so nothing is lost); a boolean that is true for the list's "正常".
enum class JsonKind { text, number, enabled };

// One column of a list: its header in the table, its key and kind in JSON.
struct Column {
    std::string header;
    std::string key;
    JsonKind kind = JsonKind::text;
};
using Columns = std::vector<Column>;

// A whole number as JSON writes it: no sign, no leading zero, no more digits than a double holds
// exactly.
bool is_json_number(std::string_view text);

// Terminal columns taken by UTF-8 text: East Asian wide and full-width characters count two.
size_t display_width(std::string_view text);

// The rows under their columns in the format; rows shorter than the columns read as empty cells.
std::string format_rows(OutputFormat format, const Columns &columns, const std::vector<Cells> &rows);

} // namespace vexora::cli
