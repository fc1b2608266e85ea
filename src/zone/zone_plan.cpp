#include "zone/zone_plan.h"

#include "api/list_records.h"
#include "api/message_texts.h"
#include "zone/international_name.h"
#include "zone/zone_export.h"

#include <algorithm>
#include <unordered_map>

namespace vexora::zone {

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

std::string number_text(const std::string &text) {
    const size_t first = text.find_first_not_of('0');
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return text;
    return first == std::string::npos ? "0" : text.substr(first);
}

ZoneRecord listed_record(const RowTable &rows, int r) {
    ZoneRecord record;
    record.host = rows.cell(r, record_host);
    record.type = rows.cell(r, record_type);
    record.value = rows.cell(r, record_value);
    record.mx = number_text(rows.cell(r, record_mx));
    record.ttl = number_text(rows.cell(r, record_ttl));
    record.line = rows.cell(r, record_line);
    record.enabled = rows.cell(r, record_status) == texts::record_enabled;
    record.file_line = 0;
    return record;
}

namespace {

struct Listed {
    int row;
    ZoneRecord record;
};

// What Record.Modify changes: the line, the TTL and, for MX, the priority.
bool same_line_ttl_mx(const ZoneRecord &wanted, const Listed &listed) {
    const ZoneRecord &held = listed.record;
    return wanted.line == held.line && number_text(wanted.ttl) == held.ttl &&
           (wanted.type != "MX" || number_text(wanted.mx) == held.mx);
}

bool same_details(const ZoneRecord &wanted, const Listed &listed) {
    return same_line_ttl_mx(wanted, listed) && wanted.enabled == listed.record.enabled;
}

} // namespace

std::string service_host(const ZoneRecord &record) {
    return record.host;
}

std::string service_value(const ZoneRecord &record) {
    return names_a_host(record.type) ? u_label_name(record.value) : record.value;
}

ZonePlan make_plan(const ZoneRead &file, const RowTable &listed, const PlanOptions &options) {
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
            .held.push_back({r, listed_record(listed, r)});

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
                paired(**w, *h);
                held.erase(h);
                w = wanted.erase(w);
            }
        };
        const bool apex_ns = key.starts_with(std::string_view("@\0NS\0", 5));
        const auto unchanged = [&](const ZoneRecord &, const Listed &) { ++plan.unchanged; };
        const auto modified = [&](const ZoneRecord &w, const Listed &l) {
            PlannedChange change{PlannedChange::Kind::modify, w, l.record, l.row, listed.cell(l.row, record_id)};
            change.status_differs = w.enabled != l.record.enabled;
            change.details_differ = !same_line_ttl_mx(w, l);
            modifications.push_back(std::move(change));
        };
        pair_up(same_details, unchanged);
        if (apex_ns) {
            pair_up([](const ZoneRecord &, const Listed &) { return true; }, unchanged);
        } else {
            pair_up([](const ZoneRecord &w, const Listed &l) { return w.line == l.record.line; }, modified);
            pair_up([](const ZoneRecord &, const Listed &) { return true; }, modified);
        }
        for (const ZoneRecord *w : wanted) {
            if (apex_ns)
                plan.skipped.push_back(
                    {w->file_line, "@ NS " + w->value, "the service sets the NS records of @ itself"});
            else
                creations.push_back({PlannedChange::Kind::create, *w, {}, -1, {}});
        }
        for (const Listed &l : held) {
            if (apex_ns)
                continue;
            if (options.prune)
                removals.push_back({PlannedChange::Kind::remove, {}, l.record, l.row, listed.cell(l.row, record_id)});
            else
                ++plan.kept;
        }
    }
    std::sort(plan.skipped.begin(), plan.skipped.end(),
              [](const SkippedRecord &a, const SkippedRecord &b) { return a.file_line < b.file_line; });
    for (auto *part : {&removals, &modifications, &creations})
        plan.changes.insert(plan.changes.end(), part->begin(), part->end());
    return plan;
}

} // namespace vexora::zone
