// The Domain.List scan over any reply text: rows of five cells, each a slice of the reply or a status word.
#include "api/list_domains.h"
#include "api/message_texts.h"
#include "api/row_table.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char *>(data), size);
    vexora::RowTable table;
    vexora::fill_domain_list(reply, table);
    for (const auto &row : table.rows()) {
        if (row.size() != 5)
            abort();
        if (row[2] != vexora::texts::domain_enabled && row[2] != vexora::texts::domain_paused)
            abort();
        for (size_t column : {0, 1, 3, 4})
            if (reply.find(row[column]) == std::string_view::npos)
                abort();
    }
    return 0;
}
