/*
 * Works out which changes turn the listed records into those of a zone file, and words them for
 * the user. make_plan groups both sides by record_identity, pairs records within each group and
 * sorts the leftovers into creations, removals or kept rows. plan_text then prints each change
 * through describe. Changes refer to service rows by index, so the printing needs the same table
 * make_plan was given.
 */
#include "cli/zone_plan.h"

#include "api/list_records.h"
#include "api/message_texts.h"
#include "cli/international_name.h"
#include "cli/output_format.h"
#include "cli/zone_export.h"

#include <algorithm>
#include <unordered_map>

namespace vexora::cli {

// Line, TTL, priority and status stay out of the key, so a difference in those leads to a
// modification, not to a removal and a creation. The NULs keep neighbouring parts from running
// together; make_plan also tests the start of the key, so the layout must change in both places.
std::string record_identity(std::string_view host, std::string_view type, const std::string &value) {
    const std::string apex_free = is_apex(host) ? "@" : comparable_name(host);
    std::string key = apex_free;
    key += '\0';
    key += type;
    key += '\0';
    if (names_a_host(type))
        key += comparable_name(value);
    else if (type == "AAAA")
        key += canonical_ipv6(value);
    else
        key += value;
    return key;
}

namespace {

// TTLs and priorities compare as numbers ("0600" is 600); texts that are none compare as texts.
std::string number_text(const std::string &text) {
    const size_t first = text.find_first_not_of('0');
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return text;
    // Works on the digits as text, so a long number cannot overflow: "0600" gives "600", and
    // "000", which has no other digit, gives "0".
    return first == std::string::npos ? "0" : text.substr(first);
}

// A service row reduced to what is compared with the file. ttl and mx have been through
// number_text, so the file's side must go through it too.
struct Listed {
    int row;
    std::string line, ttl, mx;
    bool enabled;
};

Listed listed_of(const RowTable &rows, int r) {
    return {r, rows.cell(r, record_line), number_text(rows.cell(r, record_ttl)), number_text(rows.cell(r, record_mx)),
            rows.cell(r, record_status) == texts::record_enabled};
}

// What Record.Modify changes: the line, the TTL and, for MX, the priority.
bool same_line_ttl_mx(const ZoneRecord &wanted, const Listed &listed) {
    return wanted.line == listed.line && number_text(wanted.ttl) == listed.ttl &&
           (wanted.type != "MX" || number_text(wanted.mx) == listed.mx);
}

bool same_details(const ZoneRecord &wanted, const Listed &listed) {
    return same_line_ttl_mx(wanted, listed) && wanted.enabled == listed.enabled;
}

// Texts from the service or the file, one line each and as the lists show them.
std::string shown_value(const std::string &value) {
    return tsv_escape(value);
}

} // namespace

std::string service_host(const ZoneRecord &record) {
    return record.host;
}

std::string service_value(const ZoneRecord &record) {
    return names_a_host(record.type) ? u_label_name(record.value) : record.value;
}

// One identity can have several records, for instance on different lines, so each group is matched
// as two lists. Paired records leave both lists, and a row serves one record only: two equal
// records in the file against one row leave one creation.
ZonePlan make_plan(const RowTable &listed, const ZoneRead &file, bool prune) {
    ZonePlan plan;
    plan.skipped = file.skipped;
    struct Group {
        std::vector<const ZoneRecord *> wanted;
        std::vector<Listed> held;
    };
    std::unordered_map<std::string, Group> groups;
    std::vector<std::string> order; // keys in the file's order, then the service's
    const auto group_of = [&](const std::string &key) -> Group & {
        const auto [found, added] = groups.try_emplace(key);
        if (added)
            order.push_back(key);
        return found->second;
    };
    for (const ZoneRecord &record : file.records)
        group_of(record_identity(record.host, record.type, record.value)).wanted.push_back(&record);
    for (int r = 0; r < listed.row_count(); ++r)
        group_of(
            record_identity(listed.cell(r, record_host), listed.cell(r, record_type), listed.cell(r, record_value)))
            .held.push_back(listed_of(listed, r));

    std::vector<PlannedChange> removals, modifications, creations;
    for (const std::string &key : order) {
        Group &group = groups[key];
        std::vector<const ZoneRecord *> &wanted = group.wanted;
        std::vector<Listed> &held = group.held;
        // Exact pairs first, then pairs on the same line, then any: the fewest changes.
        const auto pair_up = [&](const auto &fits, const auto &paired) {
            for (auto w = wanted.begin(); w != wanted.end();) {
                const auto h = std::find_if(held.begin(), held.end(), [&](const Listed &l) { return fits(**w, l); });
                if (h == held.end()) {
                    ++w;
                    continue;
                }
                // Must run before the erase, which shifts the rows and would leave *h referring to
                // another one.
                paired(**w, *h);
                held.erase(h);
                w = wanted.erase(w);
            }
        };
        // The explicit length is needed because the literal holds NULs; the last one keeps longer
        // types that begin with NS from matching.
        const bool apex_ns = key.starts_with(std::string_view("@\0NS\0", 5));
        const auto unchanged = [&](const ZoneRecord &, const Listed &) { ++plan.unchanged; };
        const auto modified = [&](const ZoneRecord &w, const Listed &l) {
            PlannedChange change{PlannedChange::Kind::modify, w, l.row};
            // At least one of the two flags ends up set: a pair equal in both respects would have
            // been taken by the same_details pass.
            change.status_differs = w.enabled != l.enabled;
            change.details_differ = !same_line_ttl_mx(w, l);
            modifications.push_back(std::move(change));
        };
        pair_up(same_details, unchanged);
        if (apex_ns) {
            // For the NS records of @ the same identity is enough: a different TTL, line or status
            // still counts as unchanged.
            pair_up([](const ZoneRecord &, const Listed &) { return true; }, unchanged);
        } else {
            // Say the file wants line a at TTL 600, and the service holds line b at 600, then line
            // a at 300. Pairing by line changes just the TTL of the second row; taking any row
            // first would move b to a and leave the real a over.
            pair_up([](const ZoneRecord &w, const Listed &l) { return w.line == l.line; }, modified);
            pair_up([](const ZoneRecord &, const Listed &) { return true; }, modified);
        }
        for (const ZoneRecord *w : wanted) {
            if (apex_ns)
                plan.skipped.push_back(
                    {w->file_line, "@ NS " + w->value, "the service sets the NS records of @ itself"});
            else
                creations.push_back({PlannedChange::Kind::create, *w, -1});
        }
        for (const Listed &l : held) {
            if (apex_ns)
                continue;
            if (prune)
                removals.push_back({PlannedChange::Kind::remove, {}, l.row});
            else
                ++plan.kept;
        }
    }
    // The NS records of @ were appended after the records skipped on reading, so the list is put
    // back in file order.
    std::sort(plan.skipped.begin(), plan.skipped.end(),
              [](const SkippedRecord &a, const SkippedRecord &b) { return a.file_line < b.file_line; });
    for (auto *part : {&removals, &modifications, &creations})
        plan.changes.insert(plan.changes.end(), part->begin(), part->end());
    return plan;
}

std::string describe(const PlannedChange &change, const RowTable &listed) {
    if (change.kind == PlannedChange::Kind::remove) {
        const int r = change.row;
        return "- " + shown_value(listed.cell(r, record_host)) + " " + shown_value(listed.cell(r, record_type)) + " " +
               shown_value(listed.cell(r, record_line)) + " " + shown_value(listed.cell(r, record_value)) + " (id " +
               shown_value(listed.cell(r, record_id)) + ")";
    }
    const ZoneRecord &w = change.wanted;
    std::string text = (change.kind == PlannedChange::Kind::create ? "+ " : "~ ") + shown_value(service_host(w)) + " " +
                       w.type + " " + shown_value(w.line) + " " + shown_value(service_value(w)) + " (";
    // A creation has row -1, so it must return before the listed row is read below.
    if (change.kind == PlannedChange::Kind::create) {
        text += "TTL " + w.ttl;
        if (w.type == "MX")
            text += ", MX " + w.mx;
        if (!w.enabled)
            text += ", disabled";
        return text + ")";
    }
    const Listed l = listed_of(listed, change.row);
    std::string details;
    // Adds a part only where the two texts differ, as in "TTL 600 -> 300". Both TTLs are in
    // number_text form, so "0600" against "600" shows nothing.
    const auto add = [&](const std::string &what, const std::string &from, const std::string &to) {
        if (from != to)
            details += (details.empty() ? "" : ", ") + what + from + " -> " + to;
    };
    add("TTL ", l.ttl, number_text(w.ttl));
    if (w.type == "MX")
        add("MX ", l.mx, number_text(w.mx));
    add("line ", l.line, w.line);
    add("", l.enabled ? "enabled" : "disabled", w.enabled ? "enabled" : "disabled");
    return text + details + ", id " + shown_value(listed.cell(change.row, record_id)) + ")";
}

std::string plan_text(const ZonePlan &plan, const RowTable &listed) {
    std::string out;
    for (const PlannedChange &change : plan.changes)
        out += describe(change, listed) + "\n";
    for (const SkippedRecord &skipped : plan.skipped)
        out +=
            "skipped line " + std::to_string(skipped.file_line) + ": " + skipped.record + " (" + skipped.reason + ")\n";
    // Indexed by the value of Kind: 0 create, 1 modify, 2 remove. Reordering that enum would put
    // the numbers beside the wrong words below.
    int counts[3] = {};
    for (const PlannedChange &change : plan.changes)
        ++counts[static_cast<int>(change.kind)];
    if (plan.changes.empty())
        out += "no changes, " + std::to_string(plan.unchanged) + " unchanged\n";
    else
        out += std::to_string(counts[0]) + " to create, " + std::to_string(counts[1]) + " to modify, " +
               std::to_string(counts[2]) + " to remove, " + std::to_string(plan.unchanged) + " unchanged\n";
    if (plan.kept > 0)
        out += std::to_string(plan.kept) + " listed but not in the file, kept (--prune removes them)\n";
    return out;
}

} // namespace vexora::cli
