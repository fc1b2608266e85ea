/*
 * Writes rows of cells as an aligned table, tab-separated lines or a JSON array. format_rows picks
 * the writer, and all three read cells through cell_of, so a short row is filled up and cells
 * beyond the columns are left out. The table and the tab-separated lines escape cells, while JSON
 * quotes them by the column's kind. Only the table prints the headers.
 */
#include "cli/output_format.h"

#include "api/message_texts.h"
#include "text/utf8.h"

#include <algorithm>

namespace vexora::cli {
namespace {

// Ranges of code points that a terminal draws two columns wide; U+303F lies inside one of them but
// is narrow.
bool is_wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

const std::string &cell_of(const Cells &row, size_t column) {
    // Static, because the function returns a reference that must outlive the call.
    static const std::string empty;
    return column < row.size() ? row[column] : empty;
}

std::string table(const Columns &columns, const std::vector<Cells> &rows) {
    Cells headers;
    for (const Column &column : columns)
        headers.push_back(column.header);
    std::vector<Cells> lines;
    lines.reserve(rows.size() + 1);
    lines.push_back(headers);
    for (const Cells &row : rows) {
        Cells line;
        // Cells are escaped before they are measured, so the widths match what is printed.
        for (size_t c = 0; c < headers.size(); ++c)
            line.push_back(tsv_escape(cell_of(row, c)));
        lines.push_back(std::move(line));
    }
    std::vector<size_t> widths(headers.size(), 0);
    for (const Cells &line : lines)
        for (size_t c = 0; c < line.size(); ++c)
            widths[c] = std::max(widths[c], display_width(line[c]));
    std::string out;
    for (const Cells &line : lines) {
        for (size_t c = 0; c < line.size(); ++c) {
            out += line[c];
            // Pads to the widest cell plus two spaces; with width 6, "www" gets 5 spaces. The last
            // column gets none, so lines have no trailing padding.
            if (c + 1 < line.size())
                out.append(widths[c] - display_width(line[c]) + 2, ' ');
        }
        out += '\n';
    }
    return out;
}

std::string tsv(const Columns &columns, const std::vector<Cells> &rows) {
    std::string out;
    for (const Cells &row : rows) {
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c > 0)
                out += '\t';
            out += tsv_escape(cell_of(row, c));
        }
        out += '\n';
    }
    return out;
}

std::string json_value(const Column &column, const std::string &cell) {
    switch (column.kind) {
    case JsonKind::number:
        return is_json_number(cell) ? cell : json_quote(cell);
    case JsonKind::enabled:
        // Any text other than the enabled one, an empty cell included, gives false.
        return cell == texts::record_enabled ? "true" : "false";
    case JsonKind::text:
        break;
    }
    return json_quote(cell);
}

std::string json(const Columns &columns, const std::vector<Cells> &rows) {
    if (rows.empty())
        return "[]\n";
    std::string out = "[\n";
    for (size_t r = 0; r < rows.size(); ++r) {
        out += "  {";
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c > 0)
                out += ", ";
            // The key is quoted as well, so a key may hold any text.
            out += json_quote(columns[c].key) + ": " + json_value(columns[c], cell_of(rows[r], c));
        }
        out += r + 1 < rows.size() ? "},\n" : "}\n";
    }
    return out + "]\n";
}

} // namespace

// Fifteen digits stay below 2^53 (9007199254740992, sixteen digits), so no reader using doubles
// rounds them. "0" passes, "007" does not and is written as a string.
bool is_json_number(std::string_view text) {
    return !text.empty() && text.size() <= 15 && (text.size() == 1 || text[0] != '0') &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

size_t display_width(std::string_view text) {
    size_t width = 0;
    // next_utf8_character moves at forward itself, so the loop has no step of its own. "默认" counts
    // 4, "www" 3.
    for (size_t at = 0; at < text.size();)
        width += is_wide(next_utf8_character(text, at)) ? 2 : 1;
    return width;
}

std::string format_rows(OutputFormat format, const Columns &columns, const std::vector<Cells> &rows) {
    switch (format) {
    case OutputFormat::table:
        return table(columns, rows);
    case OutputFormat::json:
        return json(columns, rows);
    case OutputFormat::tsv:
        break;
    }
    return tsv(columns, rows);
}

} // namespace vexora::cli
