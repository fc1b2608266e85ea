/*
 * Folds the searched cells of the rows into one buffer once, so that a find is a plain byte search
 * over it. Cells are added until end_row() notes where the row stops, and find() turns the place
 * of a hit back into a row number through those offsets.
 */
#include "api/record_match.h"

#include "text/ascii_case.h"

#include <algorithm>

namespace vexora {

namespace {

constexpr char cell_end = '\0';

void append_folded(std::string &out, std::string_view text) {
    const size_t at = out.size();
    out.append(text);
    for (size_t i = at; i < out.size(); ++i)
        out[i] = ascii_lower(out[i]);
}

} // namespace

bool record_matches(const std::vector<std::string> &cells, std::string_view text) {
    // A one-row index, so that a single row follows the same rule as a whole list; a row too short
    // for a column counts that cell as empty.
    MatchIndex index;
    for (const int column : record_match_columns)
        index.add_cell(static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : "");
    index.end_row();
    std::vector<uint8_t> matches;
    index.find(text, matches);
    return matches[0] != 0;
}

void MatchIndex::clear() {
    m_text.clear();
    m_text.shrink_to_fit();
    m_row_ends.clear();
    m_row_ends.shrink_to_fit();
}

void MatchIndex::add_cell(std::string_view cell) {
    append_folded(m_text, cell);
    m_text.push_back(cell_end);
}

void MatchIndex::end_row() {
    m_row_ends.push_back(static_cast<uint32_t>(m_text.size()));
}

void MatchIndex::find(std::string_view text, std::vector<uint8_t> &matches) const {
    const size_t rows = m_row_ends.size();
    if (text.empty()) {
        matches.assign(rows, 1);
        return;
    }
    matches.assign(rows, 0);
    // A cell holds no NUL, so a text with one matches nothing (and cannot span two cells).
    if (text.find(cell_end) != std::string_view::npos)
        return;
    const std::string needle = ascii_lower(text);
    const std::string_view haystack(m_text);
    size_t row = 0;
    size_t at = haystack.find(needle);
    while (at != std::string_view::npos) {
        // The row is the first whose end lies past the hit: with ends 4 and 9, a hit at 4 starts
        // row 1, not row 0. Rows before the last hit need no second look.
        row = static_cast<size_t>(std::upper_bound(m_row_ends.begin() + static_cast<std::ptrdiff_t>(row),
                                                   m_row_ends.end(), static_cast<uint32_t>(at)) -
                                  m_row_ends.begin());
        matches[row] = 1;
        // One hit is enough for a row: go on from the next one.
        at = haystack.find(needle, m_row_ends[row]);
    }
}

} // namespace vexora
