#include "change_undo.h"

#include "api/client_state.h"
#include "api/list_records.h"
#include "zone/zone_export.h"
#include "zone/zone_plan.h"
#include "zone_transfer.h"

#include <QString>

using vexora::RowTable;
using vexora::zone::JournalEntry;
using vexora::zone::JournalRecord;
using vexora::zone::ZoneRead;
using vexora::zone::ZoneRecord;

namespace {

bool isRecordAction(const std::string &action) {
    return action == "create" || action == "modify" || action == "remove" || action == "enable" || action == "disable";
}

ZoneRecord zoneRecord(const JournalRecord &record) {
    ZoneRecord zone;
    zone.host = record.host;
    zone.type = record.type;
    zone.value = record.value;
    zone.mx = vexora::zone::number_text(record.mx);
    zone.ttl = vexora::zone::number_text(record.ttl);
    zone.line = record.line;
    zone.enabled = record.enabled;
    return zone;
}

bool sameRecord(const ZoneRecord &listed, const JournalRecord &record) {
    return vexora::zone::record_identity(listed.host, listed.type, listed.value) ==
               vexora::zone::record_identity(record.host, record.type, record.value) &&
           listed.line == record.line;
}

// The zone as listed with the entry's record put back as it was: planned with removal against the
// list, it is the inverse of the entry. The service's own NS records of @ are left out (never planned).
ZoneRead zoneWithoutEntry(const RowTable &listed, const JournalEntry &entry) {
    ZoneRead zone;
    bool found = false;
    for (int row = 0; row < listed.row_count(); ++row) {
        ZoneRecord record = vexora::zone::listed_record(listed, row);
        if (vexora::zone::is_apex(record.host) && record.type == "NS")
            continue;
        if (!found && entry.action == "create" && sameRecord(record, entry.after)) {
            found = true;
            continue;
        }
        if (!found && entry.action != "create" && entry.action != "remove" &&
            listed.cell(row, vexora::record_id) == entry.before.id) {
            found = true;
            record = zoneRecord(entry.before);
        }
        zone.records.push_back(std::move(record));
    }
    // Removed, or gone since: it comes back as a new record.
    if (entry.action == "remove" || (!found && entry.action != "create"))
        zone.records.push_back(zoneRecord(entry.before));
    return zone;
}

} // namespace

bool undoable(const JournalEntry &entry) {
    if (!entry.group.empty())
        return false;
    // An import stopped half-way is undone as one that ended.
    if (!entry.snapshot.empty())
        return true;
    if (entry.result == vexora::zone::JournalResult::failed || !isRecordAction(entry.action))
        return false;
    // The record as it was, or as it was made, must be known beyond its id.
    const JournalRecord &known = entry.action == "create" ? entry.after : entry.before;
    return known.present && !known.host.empty() && !known.type.empty();
}

std::optional<JournalEntry> lastUndoable(const std::vector<JournalEntry> &entries, const std::string &domainId) {
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (entry->domain_id == domainId && undoable(*entry))
            return *entry;
    return std::nullopt;
}

bool undoChange(UserDialogs &dialogs, QWidget *parent, const JournalEntry &entry) {
    const std::string domainName = vexora::client_state().domain_name;
    std::optional<PlannedZone> zone = readAgainstZone(dialogs, parent, [&](const RowTable &listed) {
        return entry.snapshot.empty() ? zoneWithoutEntry(listed, entry)
                                      : vexora::zone::read_zone_file(entry.snapshot, domainName);
    });
    if (!zone)
        return false;
    return previewAndApply(dialogs, parent, QStringLiteral("撤销"), std::move(*zone),
                           ZonePreviewWindow::Removal::always, "undo");
}
