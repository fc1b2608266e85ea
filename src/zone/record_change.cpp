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

JournaledSend send_journaled(const std::string &journal_path, JournalEntry &entry, std::string_view success_text,
                             const std::function<std::string(std::string &created_id)> &send) {
    JournaledSend sent;
    const ChangeJournal journal(journal_path);
    const bool begun = !journal_path.empty() && journal.begin(entry, sent.journal_error);
    if (!begun)
        entry.entry.clear();
    sent.message = send(entry.created_id);
    if (begun)
        journal.finish(entry, change_result(sent.message, success_text), sent.message, sent.journal_error);
    return sent;
}

namespace {

// A record of the plan as the journal keeps it: as the service lists it, or as it is sent.
JournalRecord record_of_zone(const ZoneRecord &record, const std::string &id, bool as_sent) {
    return {true,        id,          record.host,
            record.type, record.line, as_sent ? service_value(record) : record.value,
            record.mx,   record.ttl,  record.enabled};
}

} // namespace

std::vector<RecordChange> planned_requests(const PlannedChange &change) {
    // The records as listed (modify, remove) and as the file's record is sent (create, modify).
    const JournalRecord listed = record_of_zone(change.held, change.id, false);
    const JournalRecord wanted = record_of_zone(change.wanted, change.id, true);
    switch (change.kind) {
    case PlannedChange::Kind::remove:
        return {{"remove", listed, {}}};
    case PlannedChange::Kind::create: {
        // The service creates every record enabled.
        JournalRecord created = wanted;
        created.enabled = true;
        std::vector<RecordChange> requests{{"create", {}, created}};
        if (!wanted.enabled)
            requests.push_back({"disable", created, wanted});
        return requests;
    }
    case PlannedChange::Kind::modify:
        break;
    }
    std::vector<RecordChange> requests;
    JournalRecord now = listed;
    if (change.details_differ) {
        // Host and type as the service lists them unless they are what changes (an undo of a
        // modification that changed them); the value too unless it is what changes.
        JournalRecord modified = now;
        if (record_identity(now.host, now.type, "") != record_identity(wanted.host, wanted.type, "")) {
            modified.host = wanted.host;
            modified.type = wanted.type;
        }
        modified.line = wanted.line;
        modified.mx = wanted.mx;
        modified.ttl = wanted.ttl;
        if (change.value_differs)
            modified.value = wanted.value;
        requests.push_back({"modify", now, modified});
        now = modified;
    }
    if (change.status_differs) {
        JournalRecord changed = now;
        changed.enabled = wanted.enabled;
        requests.push_back({changed.enabled ? "enable" : "disable", now, changed});
    }
    return requests;
}

} // namespace vexora::zone
