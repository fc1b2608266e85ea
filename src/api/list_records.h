#pragma once

#include "api/call_api.h"
#include "api/result_code.h"
#include "api/row_sink.h"

#include <string>
#include <string_view>

namespace vexora {

// The columns of a record-list row (the list view's order, not the reply's).
enum RecordColumn {
    record_id = 0,
    record_line,
    record_host,
    record_value,
    record_type,
    record_mx,
    record_ttl,
    record_status,
    record_column_count
};

// The record pattern: eight elements in order, with only white space between them. The value
// reads character-data sections whole (anything but "]]>", so also "</value>" and line breaks, up
// to the next record's "<id>": an opening not ended before that is text) and other text on its
// line, blanks included (TXT and SPF values hold them), up to "</value>"; the other fields are runs
// of non-blank characters. Each content ends at its own end tag.
extern const std::string record_pattern;

// Posts Record.List and rebuilds the list: per record, in reply order, a row inserted at
// position 1 with id, line, host, value, type, MX, TTL and status word. False on no reply, and
// on any code but "1", which also clears the credentials unless told to keep them (a list fetched
// to see what became of a change whose outcome is unknown).
bool list_records(const std::string &domain_id, RowSink &list, ListReading reading = ListReading::whole,
                  OnRejection on_rejection = OnRejection::clear_credentials);

// The parse of a Record.List reply alone (result code not read): inserts the rows through
// shared_matcher into the list as it stands.
void fill_record_list(const std::string &reply, RowSink &list);

// The stored text of a cell: every character-data section ("<![CDATA[" ... "]]>", case-sensitive)
// replaced by its content; text outside the sections stays as it is. An opening never ended is
// removed, as the first marker always is.
std::string unwrap_cdata(std::string_view text);

} // namespace vexora
