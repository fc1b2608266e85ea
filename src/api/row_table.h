#pragma once
// A plain in-memory list of rows of text cells.

#include "api/row_sink.h"

#include <deque>
#include <functional>

namespace vexora {

class RowTable : public RowSink {
public:
    using Row = std::vector<std::string>;

    void clear() override;
    void append_row(std::vector<std::string> cells) override;
    int insert_row(int position, std::string first_cell) override;
    void set_cell(int row, int column, std::string text) override;
    void process_pending_events() override;

    int row_count() const { return static_cast<int>(m_rows.size()); }
    // The empty text for a cell that was never set.
    const std::string &cell(int row, int column) const;
    const std::deque<Row> &rows() const { return m_rows; }

    // Runs where a window would process its pending events (tests use it to re-enter).
    std::function<void()> on_process_pending_events;

private:
    // A deque, because the record list puts every row near the front.
    std::deque<Row> m_rows;
};

} // namespace vexora
