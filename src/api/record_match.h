#pragma once
// The find rule of the record and domain lists: a row matches when the text occurs in one of its
// searched cells, ASCII letters without regard to case, every other byte (Chinese included)
// exactly. An empty text matches every row.

#include "api/list_records.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexora {

// Record rows: host name, value, line, type, TTL, status. Domain rows: name, status.
inline constexpr std::array<int, 6> record_match_columns = {record_host, record_value, record_line,
                                                            record_type, record_ttl,   record_status};
inline constexpr std::array<int, 2> domain_match_columns = {1, 2};

// The rule for one record row (cells as the record list holds them).
bool record_matches(const std::vector<std::string> &cells, std::string_view text);

// The searched text of many rows in one buffer, for lists where every keystroke searches them all.
class MatchIndex {
public:
    void clear();
    // Rows are added in order: the cells of one row, then end_row().
    void add_cell(std::string_view cell);
    void end_row();
    size_t row_count() const { return m_row_ends.size(); }

    // matches[i] is 1 when row i matches text, else 0.
    void find(std::string_view text, std::vector<uint8_t> &matches) const;

private:
    std::string m_text;               // folded cells, each ended by a NUL no cell or typed text holds
    std::vector<uint32_t> m_row_ends; // offset past each row's last cell
};

} // namespace vexora
