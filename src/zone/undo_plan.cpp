/*
 * Turns a journal entry back into requests against the record list as it stands now. find_undoable
 * reads the journal newest first and gathers an entry with its changes, and undo_refusal compares
 * their account and domain with those at hand. plan_undo then walks the changes backwards,
 * following each record through them, and compares the listed state with the state before the
 * entry. undo_changes picks from that plan what is to be sent; its choices go by position, so they
 * must be made on the plan's sorted steps.
 */
#include "zone/undo_plan.h"

#include "api/list_records.h"
#include "zone/international_name.h"
#include "zone/zone_export.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace vexora::zone {
namespace {

// These actions change one record; the scans below take an ungrouped entry with any other action
// as the head of a group, whose changes name it in their group field.
bool is_record_action(const std::string &action) {
    return action == "create" || action == "modify" || action == "remove" || action == "enable" || action == "disable";
}

// Two records in the same state: the same record (host, type, value), line, TTL, MX priority (of an
// MX record) and status; absent equals only absent.
bool same_state(const JournalRecord &a, const JournalRecord &b) {
    if (!a.present || !b.present)
        return a.present == b.present;
    // The id is left out on purpose of the comparison: a record removed and made again has another
    // id and can still be in the same state.
    return record_identity(a.host, a.type, a.value) == record_identity(b.host, b.type, b.value) && a.line == b.line &&
           number_text(a.ttl) == number_text(b.ttl) && (a.type != "MX" || number_text(a.mx) == number_text(b.mx)) &&
           a.enabled == b.enabled;
}

// The same record (host, type, value) on the same line, whatever its state.
bool same_record(const JournalRecord &a, const JournalRecord &b) {
    return a.present && b.present &&
           record_identity(a.host, a.type, a.value) == record_identity(b.host, b.type, b.value) && a.line == b.line;
}

ZoneRecord zone_record(const JournalRecord &record) {
    ZoneRecord zone;
    // A host that has no A-label form is kept as the journal wrote it.
    zone.host = a_label_name(record.host).value_or(record.host);
    zone.type = record.type;
    zone.value = record.value;
    zone.mx = record.mx.empty() ? "0" : number_text(record.mx);
    zone.ttl = number_text(record.ttl);
    zone.line = record.line;
    zone.enabled = record.enabled;
    return zone;
}

// The requests that make the record now into the record undone.
PlannedChange change_between(const JournalRecord &now, const JournalRecord &undone) {
    // At least one of the two must be present: with both absent this would plan a creation from an
    // empty record. plan_undo drops equal states before it calls.
    PlannedChange change;
    if (!now.present) {
        change.kind = PlannedChange::Kind::create;
        change.wanted = zone_record(undone);
        return change;
    }
    change.held = zone_record(now);
    change.id = now.id;
    if (!undone.present) {
        change.kind = PlannedChange::Kind::remove;
        return change;
    }
    change.kind = PlannedChange::Kind::modify;
    change.wanted = zone_record(undone);
    // With the status made equal, details_differ tells only of the other fields. From TTL 300
    // disabled to TTL 600 enabled both flags are set; from TTL 600 disabled to TTL 600 enabled
    // only status_differs is.
    JournalRecord details = undone;
    details.enabled = now.enabled;
    change.details_differ = !same_state(now, details);
    change.value_differs =
        record_identity(now.host, now.type, now.value) != record_identity(undone.host, undone.type, undone.value);
    change.status_differs = now.enabled != undone.enabled;
    return change;
}

// The record list by id, and which rows an earlier change of the entry already took.
class Listed {
public:
    // Should an id be listed twice, emplace keeps its first row.
    explicit Listed(const RowTable &rows) : m_rows(rows) {
        for (int r = 0; r < rows.row_count(); ++r)
            m_by_id.emplace(rows.cell(r, record_id), r);
    }
    std::optional<JournalRecord> by_id(const std::string &id) const {
        const auto found = m_by_id.find(id);
        // An empty id finds nothing, even if a row has an empty id cell.
        if (id.empty() || found == m_by_id.end())
            return std::nullopt;
        return journal_record(m_rows, found->second);
    }
    // A row no other change took that holds this record, one in the same state first.
    std::optional<JournalRecord> like(const JournalRecord &record, const std::set<std::string> &taken) const {
        std::optional<JournalRecord> found;
        for (int r = 0; r < m_rows.row_count(); ++r) {
            if (taken.contains(m_rows.cell(r, record_id)))
                continue;
            JournalRecord row = journal_record(m_rows, r);
            if (!same_record(row, record))
                continue;
            if (same_state(row, record))
                return row;
            if (!found)
                found = std::move(row);
        }
        return found;
    }

private:
    // Only a reference: the table must outlive this object.
    const RowTable &m_rows;
    std::unordered_map<std::string, int> m_by_id;
};

// A record the entry changed: as listed now, and as undoing the changes so far makes it.
struct Tracked {
    // now stays as first read, while undone moves further back with every older change of the same
    // record.
    JournalRecord now, undone;
    bool conflict = false;
};

int kind_order(PlannedChange::Kind kind) {
    return kind == PlannedChange::Kind::remove ? 0 : kind == PlannedChange::Kind::modify ? 1 : 2;
}

} // namespace

bool invertible(const JournalEntry &change) {
    if (change.result == JournalResult::failed || change.result == JournalResult::cancelled ||
        !is_record_action(change.action))
        return false;
    // A creation is known by what it made, since nothing was there before; the other actions by
    // the state that undoing them writes back.
    const JournalRecord &known = change.action == "create" ? change.after : change.before;
    // A creation may lack an id because plan_undo can also find its record by host, type, value
    // and line.
    return known.present && !known.host.empty() && !known.type.empty() &&
           (change.action == "create" || !known.id.empty());
}

JournalScan scan_undoable(const std::string &journal, const std::function<bool(JournalEntry &&, bool)> &each) {
    std::unordered_set<std::string> groups; // groups with a change that can be inverted
    return scan_journal(journal, [&](JournalEntry &&entry) {
        bool undoable = false;
        if (!entry.group.empty()) {
            if (invertible(entry))
                groups.insert(entry.group);
        } else if (is_record_action(entry.action)) {
            undoable = invertible(entry);
        } else {
            // The group's changes have been read by now, so its id is dropped from the set as it
            // is looked up.
            undoable = groups.erase(entry.entry) > 0;
        }
        return each(std::move(entry), undoable);
    });
}

// Changes of a group are kept without asking wanted, because the entry they belong to is read only
// after them.
UndoFind find_undoable(const std::string &journal, const std::function<bool(const JournalEntry &)> &wanted) {
    UndoFind find;
    std::unordered_map<std::string, std::vector<JournalEntry>> members; // newest first
    find.scan = scan_journal(journal, [&](JournalEntry &&entry) {
        if (!entry.group.empty()) {
            if (invertible(entry))
                members[entry.group].push_back(std::move(entry));
            return true;
        }
        if (!wanted(entry))
            return true;
        UndoTarget target;
        if (is_record_action(entry.action)) {
            // A wanted entry that cannot be inverted does not end the search; an older one may
            // still be taken.
            if (!invertible(entry))
                return true;
            target.changes.push_back(entry);
        } else if (const auto found = members.find(entry.entry); found != members.end()) {
            // The changes were gathered newest first, so reverse iterators put them oldest first,
            // the order UndoTarget promises and plan_undo relies on.
            target.changes.assign(std::make_move_iterator(found->second.rbegin()),
                                  std::make_move_iterator(found->second.rend()));
        } else {
            return true;
        }
        target.entry = std::move(entry);
        find.target = std::move(target);
        return false;
    });
    return find;
}

UndoRefusal undo_refusal(const UndoTarget &target, const std::string &account_fingerprint, const std::string &domain_id,
                         const std::string &domain_name) {
    const std::string name = comparable_name(domain_name);
    const auto elsewhere = [&](const JournalEntry &e) {
        return e.domain_id != domain_id || comparable_name(e.domain) != name;
    };
    const auto other_account = [&](const JournalEntry &e) { return e.account != account_fingerprint; };
    if (other_account(target.entry) || std::any_of(target.changes.begin(), target.changes.end(), other_account))
        return UndoRefusal::other_account;
    if (elsewhere(target.entry) || std::any_of(target.changes.begin(), target.changes.end(), elsewhere))
        return UndoRefusal::other_domain;
    // One invertible change is enough, as plan_undo passes over the others. An entry without
    // changes is refused here too, since none_of holds for an empty list.
    if (std::none_of(target.changes.begin(), target.changes.end(), invertible))
        return UndoRefusal::nothing_to_undo;
    return UndoRefusal::none;
}

UndoPlan plan_undo(const UndoTarget &target, const RowTable &rows) {
    const Listed listed(rows);
    std::map<std::string, Tracked> tracked;
    std::vector<std::string> order; // the records as the changes are undone, newest first
    std::set<std::string> taken;    // listed ids a change stands for
    for (auto c = target.changes.rbegin(); c != target.changes.rend(); ++c) {
        if (!invertible(*c))
            continue;
        // Which record the change stands for now: its id, or (a creation journaled without the id it
        // got, or a removed record made again) the listed one like it.
        std::string key;
        std::optional<JournalRecord> row;
        if (c->action == "create") {
            // The id the creation was given comes first, then the one in its after record; only
            // when both are empty is the record looked for by its content.
            key = !c->created_id.empty() ? c->created_id : c->after.id;
            // A later change of the entry may know it by its id already.
            for (auto k = order.begin(); key.empty() && k != order.end(); ++k)
                if (same_record(tracked.at(*k).undone, c->after))
                    key = *k;
            if (key.empty() && (row = listed.like(c->after, taken)))
                key = row->id;
        } else if (c->action == "remove") {
            if ((row = listed.like(c->before, taken)))
                key = row->id;
        } else {
            key = c->before.id;
        }
        // The \x01 prefix marks a key made from the journal entry instead of a record id.
        if (key.empty())
            key = "\x01" + c->entry; // a record no longer listed: this change's alone
        else if (!row)
            row = listed.by_id(key);
        const auto known = tracked.find(key);
        // A record met before is taken as the newer changes' undoing leaves it, not as listed. Say
        // an entry set the TTL from 600 to 300, then disabled the record: undoing the disabling
        // gives 300 enabled, which is what the older change left, so there is no conflict, and
        // undoing that gives 600.
        const JournalRecord now = known != tracked.end() ? known->second.undone : row.value_or(JournalRecord{});
        JournalRecord left = c->action == "remove" ? JournalRecord{} : c->after;
        JournalRecord undone = c->action == "create" ? JournalRecord{} : c->before;
        if (left.present)
            left.id = now.id;
        if (undone.present)
            undone.id = now.id;
        // Either end of the change fits: as it left the record, or already undone. For a TTL
        // changed from 600 to 300, a listed 300 or 600 is no conflict, but 900 is, and so is a
        // record no longer listed.
        const bool conflict = !same_state(now, undone) && !same_state(now, left);
        if (known == tracked.end()) {
            tracked.emplace(key, Tracked{now, undone, conflict});
            order.push_back(key);
            // Two changes that look their record up by content, such as two removals of equal
            // records, must not both claim this row.
            if (now.present)
                taken.insert(now.id);
        } else {
            // now is left alone, so that the step leads from the listed state straight to the
            // oldest one; a conflict found at any change stays.
            known->second.undone = undone;
            known->second.conflict = known->second.conflict || conflict;
        }
    }
    UndoPlan plan;
    plan.zone_size = static_cast<size_t>(rows.row_count());
    for (int row = 0; row < rows.row_count(); ++row)
        plan.removable += !(is_apex(rows.cell(row, record_host)) && rows.cell(row, record_type) == "NS");
    for (const std::string &key : order) {
        const Tracked &t = tracked.at(key);
        // This also drops a record that had a conflict on the way but already stands as the undo
        // would make it.
        if (same_state(t.now, t.undone)) {
            ++plan.unchanged;
            continue;
        }
        plan.steps.push_back({t.conflict, t.now, t.undone, change_between(t.now, t.undone)});
    }
    // The sort is stable, so steps of one kind stay in the order their records were first met,
    // newest change first.
    std::stable_sort(plan.steps.begin(), plan.steps.end(), [](const UndoStep &a, const UndoStep &b) {
        return kind_order(a.change.kind) < kind_order(b.change.kind);
    });
    return plan;
}

ZonePlan undo_changes(const UndoPlan &plan, const std::vector<bool> &chosen) {
    ZonePlan out;
    out.unchanged = plan.unchanged;
    // chosen matters only for conflicts, and one past its end counts as not chosen, so a short or
    // empty vector sends no conflict beyond it.
    for (size_t i = 0; i < plan.steps.size(); ++i)
        if (!plan.steps[i].conflict || (i < chosen.size() && chosen[i]))
            out.changes.push_back(plan.steps[i].change);
    // Counted after the choice: a removal left out as a conflict does not weigh against the limit.
    const auto removed = std::count_if(out.changes.begin(), out.changes.end(),
                                       [](const PlannedChange &c) { return c.kind == PlannedChange::Kind::remove; });
    out.removal_limit = removal_limit(static_cast<size_t>(removed), plan.removable, plan.zone_size);
    return out;
}

} // namespace vexora::zone
