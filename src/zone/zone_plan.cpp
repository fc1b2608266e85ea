#include "zone/zone_plan.h"

#include "api/list_records.h"
#include "api/message_texts.h"
#include "text/utf8.h"
#include "zone/international_name.h"
#include "zone/zone_export.h"

#include <algorithm>
#include <functional>
#include <tuple>

namespace vexora::zone {

namespace {

// The host and the type with its value as records are told apart by.
std::string comparable_host(std::string_view host) {
    // Any spelling of the apex that is_apex knows becomes "@", which make_plan later compares with
    // literally.
    return is_apex(host) ? "@" : comparable_name(host);
}

// The NUL lets Entry::type() cut the type off again. It also sorts below other bytes, so A and
// AAAA form separate runs instead of mixing by value. A NUL inside TXT data does no harm, since
// the first one in the key ends the type.
std::string comparable_type_and_value(std::string_view type, const std::string &value) {
    std::string key(type);
    key += '\0';
    // Two spellings of one name or one IPv6 address must give one key, or the plan would replace a
    // record with itself. Other values compare byte for byte.
    if (names_a_host(type))
        key += comparable_name(value);
    else if (type == "AAAA")
        key += canonical_ipv6(value);
    else
        key += value;
    return key;
}

} // namespace

// Line, TTL, MX priority and status are left out: two MX records to one mail host with priorities
// 5 and 10 have the same identity.
std::string record_identity(std::string_view host, std::string_view type, const std::string &value) {
    return comparable_host(host) + '\0' + comparable_type_and_value(type, value);
}

// "0600" gives "600" and "000" gives "0"; an empty text or one such as "1h" comes back unchanged,
// for refusal to judge.
std::string number_text(const std::string &text) {
    const size_t first = text.find_first_not_of('0');
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return text;
    return first == std::string::npos ? "0" : text.substr(first);
}

// Copies a row into the form of a file record, so that both sides of a change read alike.
ZoneRecord listed_record(const RowTable &rows, int r) {
    ZoneRecord record;
    record.host = rows.cell(r, record_host);
    record.type = rows.cell(r, record_type);
    record.value = rows.cell(r, record_value);
    record.mx = number_text(rows.cell(r, record_mx));
    record.ttl = number_text(rows.cell(r, record_ttl));
    record.line = rows.cell(r, record_line);
    // Any status text other than the enabled one counts as disabled.
    record.enabled = rows.cell(r, record_status) == texts::record_enabled;
    // 0 marks a record of the list; the CNAME message in make_plan tells the two sources apart by
    // it.
    record.file_line = 0;
    return record;
}

namespace {

// A row of the record list, read where it stands.
struct Listed {
    int row;
    // Not owned: the table must outlive this view of its row.
    const RowTable *rows;

    const std::string &line() const { return rows->cell(row, record_line); }
    bool enabled() const { return rows->cell(row, record_status) == texts::record_enabled; }
};

// Numbers compare by value ("0600" is 600), other texts as they stand; without copying either.
bool same_number(std::string_view a, std::string_view b) {
    // An empty text is no number, so a missing TTL does not equal "0".
    const auto digits = [](std::string_view t) {
        return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(a) || !digits(b))
        return a == b;
    // Stripping zeros and comparing the digits avoids conversion, so numbers of any length compare
    // without overflow.
    const auto value = [](std::string_view t) {
        const size_t first = t.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view("0") : t.substr(first);
    };
    return value(a) == value(b);
}

// What Record.Modify changes: the line, the TTL and, for MX, the priority.
bool same_line_ttl_mx(const ZoneRecord &wanted, const Listed &held) {
    // The priority counts for MX alone; what a row of another type holds in that column must not
    // cause a modification.
    return wanted.line == held.line() && same_number(wanted.ttl, held.rows->cell(held.row, record_ttl)) &&
           (wanted.type != "MX" || same_number(wanted.mx, held.rows->cell(held.row, record_mx)));
}

bool same_details(const ZoneRecord &wanted, const Listed &held) {
    return same_line_ttl_mx(wanted, held) && wanted.enabled == held.enabled();
}

// One record of the file or the list, sorted so that those of one host, then of one type, then of
// one identity stand together; the hash spares most comparisons of the host text.
struct Entry {
    // Hash order means nothing to a reader: hosts are walked in it, so make_plan has to sort its
    // results again at the end.
    uint64_t host_hash;
    std::string host;       // comparable: "@" or the A-label form
    std::string type_value; // type, NUL, the value in its comparable form
    // Row 0 is -1 and row 3 is -4; the same formula, -1 - index, gives the row back. The sign
    // alone tells the two sides apart.
    int index;              // a record of the file, or -1 - the row of the list

    std::string_view type() const { return std::string_view(type_value).substr(0, type_value.find('\0')); }
};

Entry entry_of(std::string_view host, std::string_view type, const std::string &value, int index) {
    Entry entry{0, comparable_host(host), comparable_type_and_value(type, value), index};
    entry.host_hash = std::hash<std::string>()(entry.host);
    return entry;
}

bool before(const Entry &a, const Entry &b) {
    if (a.host_hash != b.host_hash)
        return a.host_hash < b.host_hash;
    // Different hosts can share a hash. Without this step their entries could interleave, and one
    // host would fall into several runs.
    if (const int order = a.host.compare(b.host); order != 0)
        return order < 0;
    return a.type_value < b.type_value;
}

// The first character of TXT data the service refuses: C0 and C1 controls, DEL, and the line and
// paragraph separators; none when it holds none. The text is UTF-8.
std::optional<char32_t> txt_control(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const char32_t c = next_utf8_character(text, at);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            return c;
    }
    return std::nullopt;
}

// Steps from sequence to sequence; a length of 0 means the bytes at this place form none. Empty
// text passes.
bool is_utf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        size_t bad = 0;
        const size_t length = utf8_sequence_length(text.substr(at), bad);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// What the service refuses in a record it is sent, as its refusal codes and the sandbox's rules say.
std::optional<Reason> refusal(const ZoneRecord &record) {
    const std::string ttl = number_text(record.ttl);
    const auto number = [](const std::string &text) {
        return text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos
                   ? UINT64_MAX
                   : std::stoull(text);
    };
    if (number(ttl) <= 1 || number(ttl) > 2147483647)
        return because(ReasonCode::ttl_out_of_range, ttl);
    if (record.type == "MX") {
        const std::string mx = number_text(record.mx);
        if (mx == "0")
            return because(ReasonCode::mx_null);
        if (number(mx) > 20)
            return because(ReasonCode::mx_out_of_range, mx);
    }
    if (record.type == "TXT") {
        if (record.value.size() > txt_bytes_limit) {
            Reason reason = because(ReasonCode::txt_too_long);
            reason.number = record.value.size();
            reason.total = txt_bytes_limit;
            return reason;
        }
        if (!is_utf8(record.value))
            return because(ReasonCode::txt_not_utf8);
        if (const std::optional<char32_t> control = txt_control(record.value))
            return because(ReasonCode::txt_control, code_point_name(*control));
    }
    return std::nullopt;
}

// The warnings for records of one host and type: per line, the enabled ones' TTLs if they differ.
void add_mixed_ttls(const std::vector<const ZoneRecord *> &same_host_and_type, std::vector<LineWarning> &warnings) {
    std::vector<std::string_view> lines;
    for (const ZoneRecord *r : same_host_and_type)
        if (r->enabled && std::find(lines.begin(), lines.end(), r->line) == lines.end())
            lines.push_back(r->line);
    for (const std::string_view line : lines) {
        Reason reason = because(ReasonCode::mixed_ttls);
        const ZoneRecord *first = nullptr;
        for (const ZoneRecord *r : same_host_and_type)
            if (r->enabled && r->line == line) {
                first = first ? first : r;
                if (std::find(reason.ttls.begin(), reason.ttls.end(), number_text(r->ttl)) == reason.ttls.end())
                    reason.ttls.push_back(number_text(r->ttl));
            }
        if (reason.ttls.size() < 2)
            continue;
        reason.host = is_apex(first->host) ? std::string("@") : first->host;
        reason.type = first->type;
        reason.record_line = line;
        warnings.push_back({0, std::move(reason)});
    }
}

// The records of the file and the list as entries, and their order: those of one host, then of
// one type, then of one identity together.
struct SortedEntries {
    std::vector<Entry> entries;
    std::vector<uint32_t> order;

    const Entry &at(size_t e) const { return entries[order[e]]; }
    size_t size() const { return order.size(); }
    // The end of the run from first whose entries the predicate finds alike.
    template <typename Alike> size_t run_end(size_t first, size_t end, const Alike &alike) const {
        size_t e = first + 1;
        while (e < end && alike(at(e), at(first)))
            ++e;
        return e;
    }
};

SortedEntries sorted_entries(const ZoneRead &file, const RowTable &listed) {
    SortedEntries sorted;
    std::vector<Entry> &entries = sorted.entries;
    entries.reserve(file.records.size() + static_cast<size_t>(listed.row_count()));
    for (size_t i = 0; i < file.records.size(); ++i) {
        const ZoneRecord &record = file.records[i];
        entries.push_back(entry_of(record.host, record.type, record.value, static_cast<int>(i)));
    }
    for (int r = 0; r < listed.row_count(); ++r)
        entries.push_back(
            entry_of(listed.cell(r, record_host), listed.cell(r, record_type), listed.cell(r, record_value), -1 - r));
    // Sorted by index, the hash first: moving the entries themselves costs more than comparing them.
    std::vector<std::pair<uint64_t, uint32_t>> order;
    order.reserve(entries.size());
    for (size_t e = 0; e < entries.size(); ++e)
        order.emplace_back(entries[e].host_hash, static_cast<uint32_t>(e));
    std::sort(order.begin(), order.end(), [&](const auto &a, const auto &b) {
        return a.first != b.first ? a.first < b.first : before(entries[a.second], entries[b.second]);
    });
    sorted.order.reserve(order.size());
    for (const auto &[hash, e] : order)
        sorted.order.push_back(e);
    return sorted;
}

// The plan made host by host: the records of each identity paired, the rest created or removed,
// and what would stand beside a CNAME found.
class Planner {
public:
    Planner(const ZoneRead &file, const RowTable &listed, const PlanOptions &options, ZonePlan &plan)
        : m_file(file), m_listed(listed), m_options(options), m_plan(plan) {}

    void plan_all(const SortedEntries &sorted) {
        const auto same_host = [](const Entry &a, const Entry &b) {
            return a.host_hash == b.host_hash && a.host == b.host;
        };
        for (size_t first = 0; first < sorted.size();) {
            const size_t end = sorted.run_end(first, sorted.size(), same_host);
            plan_host(sorted, first, end);
            first = end;
        }
    }

    std::vector<PlannedChange> removals, modifications, creations;
    int removable = 0; // listed records that --prune may remove: all but the NS records of @

private:
    // The records of one host as they will be after the plan, to find a CNAME beside other data.
    struct Outcome {
        const ZoneRecord *record;
        bool sent; // created or modified: the service checks it
    };

    PlannedChange change_of(PlannedChange::Kind kind, const ZoneRecord *wanted, const Listed *held) const {
        PlannedChange change;
        change.kind = kind;
        if (wanted)
            change.wanted = *wanted;
        if (held) {
            change.held = listed_record(m_listed, held->row);
            change.row = held->row;
            change.id = m_listed.cell(held->row, record_id);
        }
        return change;
    }

    void modify(const ZoneRecord &w, const Listed &l, bool value_differs) {
        PlannedChange change = change_of(PlannedChange::Kind::modify, &w, &l);
        change.status_differs = w.enabled != l.enabled();
        change.value_differs = value_differs;
        change.details_differ = value_differs || !same_line_ttl_mx(w, l);
        modifications.push_back(std::move(change));
        m_host_outcome.push_back({&w, true});
    }

    void plan_host(const SortedEntries &sorted, size_t first, size_t end) {
        m_host_outcome.clear();
        m_kept_of_host.clear();
        const bool apex = sorted.at(first).host == "@";
        const auto same_type = [](const Entry &a, const Entry &b) { return a.type() == b.type(); };
        for (size_t type_first = first; type_first < end;) {
            const size_t type_end = sorted.run_end(type_first, end, same_type);
            plan_type(sorted, type_first, type_end, apex && sorted.at(type_first).type() == "NS");
            type_first = type_end;
        }
        check_cnames();
    }

    void plan_type(const SortedEntries &sorted, size_t first, size_t end, bool apex_ns) {
        int file_count = 0, listed_count = 0;
        for (size_t e = first; e < end; ++e)
            ++(sorted.at(e).index >= 0 ? file_count : listed_count);
        if (file_count > 1) {
            std::vector<const ZoneRecord *> of_type;
            for (size_t e = first; e < end; ++e)
                if (sorted.at(e).index >= 0)
                    of_type.push_back(&m_file.records[static_cast<size_t>(sorted.at(e).index)]);
            std::sort(of_type.begin(), of_type.end(),
                      [](const ZoneRecord *a, const ZoneRecord *b) { return a->file_line < b->file_line; });
            add_mixed_ttls(of_type, m_plan.warnings);
        }
        m_unpaired_wanted.clear();
        m_unpaired_held.clear();
        const auto same_identity = [](const Entry &a, const Entry &b) { return a.type_value == b.type_value; };
        for (size_t id_first = first; id_first < end;) {
            const size_t id_end = sorted.run_end(id_first, end, same_identity);
            pair_identity(sorted, id_first, id_end, apex_ns);
            id_first = id_end;
        }
        if (apex_ns) {
            for (const ZoneRecord *w : m_unpaired_wanted) {
                Reason reason = because(ReasonCode::apex_ns);
                m_plan.skipped.push_back({w->file_line, "@ NS " + w->value, std::move(reason)});
            }
            return;
        }
        removable += listed_count;
        // One record of this host and type on each side, of different values: its value changes.
        if (file_count == 1 && listed_count == 1 && m_unpaired_wanted.size() == 1 && m_unpaired_held.size() == 1) {
            modify(*m_unpaired_wanted[0], m_unpaired_held[0], true);
            return;
        }
        for (const ZoneRecord *w : m_unpaired_wanted) {
            creations.push_back(change_of(PlannedChange::Kind::create, w, nullptr));
            m_host_outcome.push_back({w, true});
        }
        for (const Listed &l : m_unpaired_held) {
            if (m_options.prune) {
                removals.push_back(change_of(PlannedChange::Kind::remove, nullptr, &l));
            } else {
                ++m_plan.kept;
                m_kept_of_host.push_back(listed_record(m_listed, l.row));
            }
        }
    }

    // The records of one identity in the file and the list paired: exact pairs first, then pairs on
    // the same line, then any, for the fewest changes; the same record twice on one line refused.
    void pair_identity(const SortedEntries &sorted, size_t first, size_t end, bool apex_ns) {
        m_wanted.clear();
        m_held.clear();
        for (size_t e = first; e < end; ++e) {
            if (sorted.at(e).index >= 0)
                m_wanted.push_back(&m_file.records[static_cast<size_t>(sorted.at(e).index)]);
            else
                m_held.push_back({-1 - sorted.at(e).index, &m_listed});
        }
        std::sort(m_wanted.begin(), m_wanted.end(),
                  [](const ZoneRecord *a, const ZoneRecord *b) { return a->file_line < b->file_line; });
        for (size_t a = 0; a < m_wanted.size(); ++a)
            for (size_t b = 0; b < a; ++b)
                if (m_wanted[a]->line == m_wanted[b]->line) {
                    Reason reason = because(ReasonCode::duplicate);
                    reason.line = m_wanted[b]->file_line;
                    m_plan.errors.push_back({m_wanted[a]->file_line, std::move(reason)});
                    break;
                }
        std::sort(m_held.begin(), m_held.end(), [](const Listed &a, const Listed &b) { return a.row < b.row; });
        const auto pair_up = [&](const auto &fits, const auto &paired) {
            for (auto w = m_wanted.begin(); w != m_wanted.end();) {
                const auto h =
                    std::find_if(m_held.begin(), m_held.end(), [&](const Listed &l) { return fits(**w, l); });
                if (h == m_held.end()) {
                    ++w;
                    continue;
                }
                paired(**w, *h);
                m_held.erase(h);
                w = m_wanted.erase(w);
            }
        };
        const auto unchanged = [&](const ZoneRecord &w, const Listed &) {
            ++m_plan.unchanged;
            m_host_outcome.push_back({&w, false});
        };
        const auto changed = [&](const ZoneRecord &w, const Listed &l) { modify(w, l, false); };
        const auto any = [](const ZoneRecord &, const Listed &) { return true; };
        pair_up(same_details, unchanged);
        if (apex_ns) {
            pair_up(any, unchanged);
        } else {
            pair_up([](const ZoneRecord &w, const Listed &l) { return w.line == l.line(); }, changed);
            pair_up(any, changed);
        }
        m_unpaired_wanted.insert(m_unpaired_wanted.end(), m_wanted.begin(), m_wanted.end());
        m_unpaired_held.insert(m_unpaired_held.end(), m_held.begin(), m_held.end());
    }

    // A CNAME stands alone at its name on its line: the service refuses what would join it.
    void check_cnames() {
        for (const ZoneRecord &r : m_kept_of_host)
            m_host_outcome.push_back({&r, false});
        for (const Outcome &o : m_host_outcome) {
            if (!o.sent)
                continue;
            for (const Outcome &other : m_host_outcome)
                if (&other != &o && other.record->line == o.record->line &&
                    (o.record->type == "CNAME" || other.record->type == "CNAME")) {
                    Reason reason = because(ReasonCode::cname_beside);
                    reason.type = o.record->type;
                    reason.other_type = other.record->type;
                    reason.value = other.record->value;
                    reason.line = other.record->file_line;
                    m_plan.errors.push_back({o.record->file_line, std::move(reason)});
                    break;
                }
        }
    }

    const ZoneRead &m_file;
    const RowTable &m_listed;
    const PlanOptions &m_options;
    ZonePlan &m_plan;
    std::vector<Outcome> m_host_outcome;
    std::vector<ZoneRecord> m_kept_of_host;
    // Kept between hosts and types for their space.
    std::vector<const ZoneRecord *> m_wanted, m_unpaired_wanted;
    std::vector<Listed> m_held, m_unpaired_held;
};

// The refusals of what would be sent, at their lines.
void add_refusals(const std::vector<PlannedChange> &changes, std::vector<LineError> &errors) {
    for (const PlannedChange &change : changes)
        if (std::optional<Reason> why = refusal(change.wanted))
            errors.push_back({change.wanted.file_line, std::move(*why)});
}

} // namespace

std::vector<LineWarning> mixed_ttls(const std::vector<const ZoneRecord *> &records) {
    std::vector<std::pair<std::string, const ZoneRecord *>> keyed;
    keyed.reserve(records.size());
    for (const ZoneRecord *r : records)
        keyed.emplace_back((is_apex(r->host) ? std::string("@") : comparable_name(r->host)) + '\0' + r->type, r);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<LineWarning> warnings;
    std::vector<const ZoneRecord *> group;
    for (size_t first = 0; first < keyed.size();) {
        size_t end = first;
        group.clear();
        for (; end < keyed.size() && keyed[end].first == keyed[first].first; ++end)
            group.push_back(keyed[end].second);
        if (group.size() > 1)
            add_mixed_ttls(group, warnings);
        first = end;
    }
    return warnings;
}

// Names inside values go out with U-labels, while service_host passes the host on as the record
// holds it.
std::string service_value(const ZoneRecord &record) {
    return names_a_host(record.type) ? u_label_name(record.value) : record.value;
}

std::optional<Reason> removal_limit(size_t removed, size_t removable, size_t zone_size) {
    const bool every = removed > 0 && removed == removable;
    if (!every && (zone_size < prune_floor || removed * 100 <= zone_size * prune_share_percent))
        return std::nullopt;
    Reason reason = because(every ? ReasonCode::removes_every_record : ReasonCode::removes_too_much);
    reason.number = removed;
    reason.total = zone_size;
    reason.percent = prune_share_percent;
    return reason;
}

ZonePlan make_plan(const ZoneRead &file, const RowTable &listed, const PlanOptions &options) {
    ZonePlan plan;
    plan.skipped = file.skipped;
    plan.errors = file.errors;
    plan.warnings = file.warnings;
    Planner planner(file, listed, options, plan);
    planner.plan_all(sorted_entries(file, listed));
    add_refusals(planner.modifications, plan.errors);
    add_refusals(planner.creations, plan.errors);

    const auto by_file_line = [](const PlannedChange &a, const PlannedChange &b) {
        return a.wanted.file_line < b.wanted.file_line;
    };
    std::sort(planner.modifications.begin(), planner.modifications.end(), by_file_line);
    std::sort(planner.creations.begin(), planner.creations.end(), by_file_line);
    std::sort(planner.removals.begin(), planner.removals.end(),
              [](const PlannedChange &a, const PlannedChange &b) { return a.row < b.row; });
    std::sort(plan.skipped.begin(), plan.skipped.end(),
              [](const SkippedRecord &a, const SkippedRecord &b) { return a.file_line < b.file_line; });
    std::stable_sort(plan.errors.begin(), plan.errors.end(),
                     [](const LineError &a, const LineError &b) { return a.file_line < b.file_line; });
    std::stable_sort(plan.warnings.begin(), plan.warnings.end(),
                     [](const LineWarning &a, const LineWarning &b) { return a.file_line < b.file_line; });
    if (!plan.errors.empty())
        return plan; // nothing to send, so no changes: no face shows one the service would refuse

    plan.removal_limit = removal_limit(planner.removals.size(), static_cast<size_t>(planner.removable),
                                       static_cast<size_t>(listed.row_count()));
    for (auto *part : {&planner.removals, &planner.modifications, &planner.creations})
        plan.changes.insert(plan.changes.end(), std::make_move_iterator(part->begin()),
                            std::make_move_iterator(part->end()));
    return plan;
}

} // namespace vexora::zone
