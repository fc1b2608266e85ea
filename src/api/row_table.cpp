/*
 * Keeps rows of text cells in memory and tolerates row positions outside the table: an insertion
 * moves to the nearest end, a cell write is dropped, and a read gives an empty text.
 */
#include "api/row_table.h"

namespace vexora {

void RowTable::clear() {
    m_rows.clear();
}

void RowTable::append_row(std::vector<std::string> cells) {
    m_rows.push_back(std::move(cells));
}

int RowTable::insert_row(int position, std::string first_cell) {
    // Room for a record row's eight cells up front: the cells that follow then never move.
    constexpr size_t usual_cells = 8;
    Row row;
    row.reserve(usual_cells);
    row.push_back(std::move(first_cell));
    if (position < 0)
        position = 0;
    // A position past the end appends: 9 in a table of three rows returns 3, so callers must go on
    // with the returned index.
    if (static_cast<size_t>(position) >= m_rows.size()) {
        m_rows.push_back(std::move(row));
        return row_count() - 1;
    }
    m_rows.insert(m_rows.begin() + position, std::move(row));
    return position;
}

void RowTable::set_cell(int row, int column, std::string text) {
    if (row < 0 || row >= row_count() || column < 0)
        return;
    Row &cells = m_rows[row];
    // Grows the row with empty cells: column 4 in a one-cell row leaves 1 to 3 empty.
    if (static_cast<size_t>(column) >= cells.size())
        cells.resize(column + 1);
    cells[column] = std::move(text);
}

void RowTable::process_pending_events() {
    if (on_process_pending_events)
        on_process_pending_events();
}

const std::string &RowTable::cell(int row, int column) const {
    // Static, because the function returns a reference to it.
    static const std::string empty;
    if (row < 0 || row >= row_count() || column < 0 || static_cast<size_t>(column) >= m_rows[row].size())
        return empty;
    return m_rows[row][column];
}

} // namespace vexora
