// The Record.List parse over any reply text, through the process-wide matcher.
#include "api/list_records.h"
#include "api/message_texts.h"
#include "api/row_table.h"
#include "regex/regex_matcher.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!vexora::shared_matcher)
        vexora::create_shared_matcher();
    const std::string reply(reinterpret_cast<const char *>(data), size);
    vexora::RowTable table;
    vexora::fill_record_list(reply, table);
    for (const auto &row : table.rows()) {
        if (row.size() != 8)
            abort();
        if (row[7] != vexora::texts::record_enabled && row[7] != vexora::texts::record_disabled)
            abort();
        // Cells taken as captured are slices of the reply.
        for (size_t column : {0, 2, 4, 5, 6})
            if (reply.find(row[column]) == std::string::npos)
                abort();
    }
    return 0;
}
