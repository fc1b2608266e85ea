#pragma once
// Where the two list operations put their rows: the desktop client implements it over its list
// views, tests and the command-line tool over a plain row table.

#include <string>
#include <vector>

namespace vexora {

class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void clear() = 0;
    virtual void append_row(std::vector<std::string> cells) = 0;
    // Puts a row with its first cell at position (0-based; at or past the end: appended) and
    // yields the index at which the row now stands.
    virtual int insert_row(int position, std::string first_cell) = 0;
    virtual void set_cell(int row, int column, std::string text) = 0;
    // Lets the window system handle the events already queued, once.
    virtual void process_pending_events() = 0;
    // The fill is complete: a list may show its rows in one go.
    virtual void end_fill() {}
};

} // namespace vexora
