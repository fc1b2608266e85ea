// A zone file of any bytes read and planned against a small zone: every record the reader takes
// has its line in the file, a plan with errors has no changes, and the plan's changes name records
// that exist.
#include "api/row_table.h"
#include "zone/zone_export.h"
#include "zone/zone_import.h"
#include "zone/zone_plan.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const vexora::zone::ZoneRead read = vexora::zone::read_zone(text, "example.com");
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const vexora::zone::ZoneRecord &record : read.records)
        if (record.file_line < 1 || record.file_line > lines || record.host.empty() || record.type.empty())
            abort();
    vexora::RowTable listed;
    listed.append_row({"1", "默认", "@", "ns1.example.net.", "NS", "0", "86400", "正常"});
    listed.append_row({"2", "默认", "www", "192.0.2.1", "A", "0", "600", "正常"});
    // Every change of the plan is of a record of the file or of the list.
    const vexora::zone::ZonePlan plan = vexora::zone::make_plan(read, listed, {.prune = true});
    if (plan.errors.size() < read.errors.size() || (!plan.errors.empty() && !plan.changes.empty()))
        abort();
    for (const vexora::zone::PlannedChange &change : plan.changes)
        if (change.kind == vexora::zone::PlannedChange::Kind::create ? change.wanted.file_line < 1
                                                                     : change.row < 0 || change.row > 1)
            abort();
    // What the service lists, exported, reads back without an error.
    if (!vexora::zone::read_zone(vexora::zone::zone_file("example.com", listed, "1").text, "example.com")
             .errors.empty())
        abort();
    return 0;
}
