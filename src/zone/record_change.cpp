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

JournalRecord journal_record(const ZoneRecord &record, const std::string &id) {
    return {true,      id,         service_host(record), record.type, record.line, service_value(record),
            record.mx, record.ttl, record.enabled};
}

namespace {
// A record as the service lists it: host and value as they stand.
JournalRecord listed_journal_record(const PlannedChange &change) {
    const ZoneRecord &h = change.held;
    return {true, change.id, h.host, h.type, h.line, h.value, h.mx, h.ttl, h.enabled};
}
} // namespace

std::vector<RecordChange> planned_requests(const PlannedChange &change) {
    const ZoneRecord &w = change.wanted;
    switch (change.kind) {
    case PlannedChange::Kind::remove:
        return {{"remove", listed_journal_record(change), {}}};
    case PlannedChange::Kind::create: {
        // The service creates every record enabled.
        JournalRecord created = journal_record(w);
        created.enabled = true;
        std::vector<RecordChange> requests{{"create", {}, created}};
        if (!w.enabled) {
            JournalRecord disabled = created;
            disabled.enabled = false;
            requests.push_back({"disable", created, disabled});
        }
        return requests;
    }
    case PlannedChange::Kind::modify:
        break;
    }
    const JournalRecord held = listed_journal_record(change);
    std::vector<RecordChange> requests;
    JournalRecord now = held;
    if (change.details_differ) {
        // Host and type as the service lists them; the value too unless it is what changes.
        JournalRecord modified = held;
        modified.line = w.line;
        modified.mx = w.mx;
        modified.ttl = w.ttl;
        if (change.value_differs)
            modified.value = service_value(w);
        requests.push_back({"modify", held, modified});
        now = modified;
    }
    if (change.status_differs) {
        JournalRecord changed = now;
        changed.enabled = w.enabled;
        requests.push_back({w.enabled ? "enable" : "disable", now, changed});
    }
    return requests;
}

} // namespace vexora::zone
