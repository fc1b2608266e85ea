#include "zone/record_change.h"

#include "api/message_texts.h"
#include "api/record_operations.h"

namespace vexora::zone {

std::string_view success_text(const RecordChange &change) {
    if (change.action == "create")
        return texts::record_added;
    if (change.action == "modify")
        return texts::record_modified;
    if (change.action == "remove")
        return texts::record_removed;
    return texts::status_set;
}

std::string send_record_change(const std::string &domain_id, const RecordChange &change, std::string *new_id) {
    const JournalRecord &b = change.before, &a = change.after;
    if (change.action == "create")
        return create_record(domain_id, a.host, a.type, a.line, a.value, a.mx, a.ttl, new_id);
    if (change.action == "modify")
        return modify_record(domain_id, b.id, a.host, a.type, a.line, a.value, a.mx, a.ttl);
    if (change.action == "remove")
        return remove_record(domain_id, b.id);
    return set_record_status(domain_id, b.id, change.action);
}

std::vector<RecordChange> planned_requests(const PlannedChange &change) {
    // The entry's records: before as listed, after as the file's record is sent.
    const JournalChange whole = journal_change(change);
    switch (change.kind) {
    case PlannedChange::Kind::remove:
        return {{"remove", whole.before, {}}};
    case PlannedChange::Kind::create: {
        // The service creates every record enabled.
        JournalRecord created = whole.after;
        created.enabled = true;
        std::vector<RecordChange> requests{{"create", {}, created}};
        if (!whole.after.enabled)
            requests.push_back({"disable", created, whole.after});
        return requests;
    }
    case PlannedChange::Kind::modify:
        break;
    }
    std::vector<RecordChange> requests;
    JournalRecord now = whole.before;
    if (change.details_differ) {
        // Host and type as the service lists them; the value too unless it is what changes.
        JournalRecord modified = now;
        modified.line = whole.after.line;
        modified.mx = whole.after.mx;
        modified.ttl = whole.after.ttl;
        if (change.value_differs)
            modified.value = whole.after.value;
        requests.push_back({"modify", now, modified});
        now = modified;
    }
    if (change.status_differs) {
        JournalRecord changed = now;
        changed.enabled = whole.after.enabled;
        requests.push_back({changed.enabled ? "enable" : "disable", now, changed});
    }
    return requests;
}

} // namespace vexora::zone
