/*
 * Works out the changes that bring the listed records in line with a zone file, with the errors,
 * warnings and skipped records met on the way. Records of both sides become entries keyed by host,
 * type and value in comparable form, and one sort brings those that belong together next to each
 * other. make_plan then walks nested runs of one host, one type and one identity, pairs the two
 * sides inside each identity, and turns what stays unpaired into value changes, creations,
 * removals or kept rows. Entries and listed rows point into the caller's data, which must stay
 * unchanged during the call; the finished changes hold copies.
 */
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
std::string refusal(const ZoneRecord &record) {
    const std::string ttl = number_text(record.ttl);
    // Text that is no number, or has more than ten digits, becomes UINT64_MAX and so fails the
    // upper limits below. Ten digits fit 64 bits, so stoull cannot throw. Leading zeros must be
    // gone before, or "00000000600" would count as too long.
    const auto number = [](const std::string &text) {
        return text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos
                   ? UINT64_MAX
                   : std::stoull(text);
    };
    if (number(ttl) <= 1 || number(ttl) > 2147483647)
        return "TTL " + ttl + ": the service takes 2 to 2147483647 (\"TTL 必须大于 1\")";
    if (record.type == "MX") {
        // Normalized first, so that "00" is also met by the null MX text instead of passing the
        // check for more than 20.
        const std::string mx = number_text(record.mx);
        if (mx == "0")
            return "MX 0 (a null MX, RFC 7505: the name takes no mail): the service takes priorities 1 to 20; "
                   "to take no mail, leave out the MX records of this name (and publish \"v=spf1 -all\" as TXT), "
                   "or else give it a priority from 1 to 20";
        if (number(mx) > 20)
            return "MX " + mx + ": the service takes priorities 1 to 20 (\"MX 必须大于 1\")";
    }
    if (record.type == "TXT") {
        // The size is in bytes, not characters, as the value holds the TXT data as bytes.
        if (record.value.size() > txt_bytes_limit)
            return "TXT data of " + std::to_string(record.value.size()) + " bytes: the service holds at most " +
                   std::to_string(txt_bytes_limit);
        if (!is_utf8(record.value))
            return "TXT data that is not UTF-8 text: the service holds text";
    }
    // An empty reason means no objection.
    return {};
}

} // namespace

namespace {

// The warnings for records of one host and type: per line, the enabled ones' TTLs if they differ.
void add_mixed_ttls(const std::vector<const ZoneRecord *> &same_host_and_type, std::vector<std::string> &warnings) {
    // Views into the records' own strings, in order of first appearance. Lines are judged apart
    // because records on different lines may have different TTLs without a warning.
    std::vector<std::string_view> lines;
    for (const ZoneRecord *r : same_host_and_type)
        if (r->enabled && std::find(lines.begin(), lines.end(), r->line) == lines.end())
            lines.push_back(r->line);
    for (const std::string_view line : lines) {
        std::vector<std::string> ttls;
        const ZoneRecord *first = nullptr;
        for (const ZoneRecord *r : same_host_and_type)
            if (r->enabled && r->line == line) {
                first = first ? first : r;
                // Compared as normalized text, so "0600" and "600" are one TTL.
                if (std::find(ttls.begin(), ttls.end(), number_text(r->ttl)) == ttls.end())
                    ttls.push_back(number_text(r->ttl));
            }
        if (ttls.size() < 2)
            continue;
        std::string text = (is_apex(first->host) ? std::string("@") : first->host) + " " + first->type + " " +
                           std::string(line) + " has TTLs";
        // Three TTLs read " 300, 600 and 900", two read " 300 and 600".
        for (size_t i = 0; i < ttls.size(); ++i)
            text += (i == 0 ? " " : i + 1 == ttls.size() ? " and " : ", ") + ttls[i];
        warnings.push_back(text + ": a name server serves one TTL for a name and type (RFC 2181 5.2)");
    }
}

} // namespace

// For records in any order: it makes its own groups, where make_plan hands add_mixed_ttls the runs
// it already has.
std::vector<std::string> mixed_ttls(const std::vector<const ZoneRecord *> &records) {
    std::vector<std::pair<std::string, const ZoneRecord *>> keyed;
    keyed.reserve(records.size());
    for (const ZoneRecord *r : records)
        keyed.emplace_back((is_apex(r->host) ? std::string("@") : comparable_name(r->host)) + '\0' + r->type, r);
    // Stable, so that TTLs are named in the order the caller gave the records.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> warnings;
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

std::string service_host(const ZoneRecord &record) {
    return record.host;
}

// Names inside values go out with U-labels, while service_host passes the host on as the record
// holds it.
std::string service_value(const ZoneRecord &record) {
    return names_a_host(record.type) ? u_label_name(record.value) : record.value;
}

// Expects a file read without errors: file.errors is not looked at, and such a read has no
// records, which under prune would look like a wish to empty the zone.
ZonePlan make_plan(const ZoneRead &file, const RowTable &listed, const PlanOptions &options) {
    ZonePlan plan;
    plan.skipped = file.skipped;
    std::vector<Entry> entries;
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
    // The hash beside each index settles most comparisons without touching the entries. Equal
    // entries come out in no set order, which is why each identity's records are sorted again
    // below.
    std::sort(order.begin(), order.end(), [&](const auto &a, const auto &b) {
        return a.first != b.first ? a.first < b.first : before(entries[a.second], entries[b.second]);
    });
    const auto at = [&](size_t e) -> const Entry & { return entries[order[e].second]; };

    // Kept apart because each is sorted by its own rule and they are joined in a fixed order at
    // the end.
    std::vector<PlannedChange> removals, modifications, creations;
    int removable = 0; // listed records that --prune may remove: all but the NS records of @
    // Creations pass no held row and removals no wanted record; the row's id is taken along
    // whenever there is one.
    const auto change_of = [&](PlannedChange::Kind kind, const ZoneRecord *wanted, const Listed *held) {
        PlannedChange change;
        change.kind = kind;
        if (wanted)
            change.wanted = *wanted;
        if (held) {
            change.held = listed_record(listed, held->row);
            change.row = held->row;
            change.id = listed.cell(held->row, record_id);
        }
        return change;
    };
    // For pairs of one identity, whose values already agree. Status and details are flagged
    // separately, since a record may differ in either or both.
    const auto modified = [&](const ZoneRecord &w, const Listed &l) {
        PlannedChange change = change_of(PlannedChange::Kind::modify, &w, &l);
        change.status_differs = w.enabled != l.enabled();
        change.details_differ = !same_line_ttl_mx(w, l);
        modifications.push_back(std::move(change));
    };
    // The records of one host as they will be after the plan, to find a CNAME beside other data.
    struct Outcome {
        const ZoneRecord *record;
        bool sent; // created or modified: the service checks it
    };
    std::vector<Outcome> host_outcome;
    // Copies of listed rows that stay. Pointers to them may be taken only once the host's types
    // are all walked, as a push_back can move the elements.
    std::vector<ZoneRecord> kept_of_host;
    // One identity's records of the file and of the list, kept between identities for their space.
    std::vector<const ZoneRecord *> wanted;
    std::vector<Listed> held;

    for (size_t host_first = 0; host_first < order.size();) {
        size_t host_end = host_first + 1;
        while (host_end < entries.size() && at(host_end).host_hash == at(host_first).host_hash &&
               at(host_end).host == at(host_first).host)
            ++host_end;
        host_outcome.clear();
        kept_of_host.clear();
        const bool apex = at(host_first).host == "@";
        for (size_t type_first = host_first; type_first < host_end;) {
            size_t type_end = type_first + 1;
            while (type_end < host_end && at(type_end).type() == at(type_first).type())
                ++type_end;
            // The service sets these records itself, so they are never created, modified or
            // removed here.
            const bool apex_ns = apex && at(type_first).type() == "NS";
            int file_count = 0, listed_count = 0;
            for (size_t e = type_first; e < type_end; ++e)
                ++(at(e).index >= 0 ? file_count : listed_count);
            if (file_count > 1) {
                std::vector<const ZoneRecord *> of_type;
                for (size_t e = type_first; e < type_end; ++e)
                    if (at(e).index >= 0)
                        of_type.push_back(&file.records[static_cast<size_t>(at(e).index)]);
                // Back to file order, so that the warning names the TTLs as the file does.
                std::sort(of_type.begin(), of_type.end(),
                          [](const ZoneRecord *a, const ZoneRecord *b) { return a->file_line < b->file_line; });
                add_mixed_ttls(of_type, plan.warnings);
            }
            std::vector<const ZoneRecord *> unpaired_wanted;
            std::vector<Listed> unpaired_held;
            for (size_t id_first = type_first; id_first < type_end;) {
                size_t id_end = id_first + 1;
                while (id_end < type_end && at(id_end).type_value == at(id_first).type_value)
                    ++id_end;
                wanted.clear();
                held.clear();
                for (size_t e = id_first; e < id_end; ++e) {
                    if (at(e).index >= 0)
                        wanted.push_back(&file.records[static_cast<size_t>(at(e).index)]);
                    else
                        held.push_back({-1 - at(e).index, &listed});
                }
                // Records of the file in file order; the same record twice on one line is refused.
                std::sort(wanted.begin(), wanted.end(),
                          [](const ZoneRecord *a, const ZoneRecord *b) { return a->file_line < b->file_line; });
                for (size_t a = 0; a < wanted.size(); ++a)
                    for (size_t b = 0; b < a; ++b)
                        if (wanted[a]->line == wanted[b]->line) {
                            plan.errors.push_back({wanted[a]->file_line, "the same record as line " +
                                                                             std::to_string(wanted[b]->file_line) +
                                                                             " (\"记录重复或者和 CNAME 记录冲突\")"});
                            break;
                        }
                std::sort(held.begin(), held.end(), [](const Listed &a, const Listed &b) { return a.row < b.row; });
                // Exact pairs first, then pairs on the same line, then any: the fewest changes.
                const auto pair_up = [&](const auto &fits, const auto &paired) {
                    for (auto w = wanted.begin(); w != wanted.end();) {
                        const auto h =
                            std::find_if(held.begin(), held.end(), [&](const Listed &l) { return fits(**w, l); });
                        if (h == held.end()) {
                            ++w;
                            continue;
                        }
                        paired(**w, *h);
                        held.erase(h);
                        w = wanted.erase(w);
                    }
                };
                const auto unchanged = [&](const ZoneRecord &w, const Listed &) {
                    ++plan.unchanged;
                    host_outcome.push_back({&w, false});
                };
                const auto changed = [&](const ZoneRecord &w, const Listed &l) {
                    modified(w, l);
                    host_outcome.push_back({&w, true});
                };
                // Must come first: if a looser pass ran before it, a record could take the row
                // that another matches exactly, and two modifications would replace none.
                pair_up(same_details, unchanged);
                if (apex_ns) {
                    // Differences in line, TTL or status are passed over for the NS records of @,
                    // which count as unchanged.
                    pair_up([](const ZoneRecord &, const Listed &) { return true; }, unchanged);
                } else {
                    pair_up([](const ZoneRecord &w, const Listed &l) { return w.line == l.line(); }, changed);
                    pair_up([](const ZoneRecord &, const Listed &) { return true; }, changed);
                }
                // After the pass that takes any pair, at most one of the two lists still has
                // records.
                unpaired_wanted.insert(unpaired_wanted.end(), wanted.begin(), wanted.end());
                for (Listed &l : held)
                    unpaired_held.push_back(std::move(l));
                id_first = id_end;
            }
            // Leftover rows of the list are neither removed nor counted as kept, and they stay out
            // of removable.
            if (apex_ns) {
                for (const ZoneRecord *w : unpaired_wanted)
                    plan.skipped.push_back(
                        {w->file_line, "@ NS " + w->value, "the service sets the NS records of @ itself"});
                type_first = type_end;
                continue;
            }
            // Counts the rows of this type whether paired or not, for the comparison with the
            // removals at the end.
            removable += listed_count;
            // One record of this host and type on each side, of different values: its value changes.
            if (file_count == 1 && listed_count == 1 && unpaired_wanted.size() == 1 && unpaired_held.size() == 1) {
                const ZoneRecord &w = *unpaired_wanted[0];
                PlannedChange change = change_of(PlannedChange::Kind::modify, &w, &unpaired_held[0]);
                change.value_differs = true;
                change.details_differ = true;
                change.status_differs = w.enabled != unpaired_held[0].enabled();
                modifications.push_back(std::move(change));
                host_outcome.push_back({&w, true});
                type_first = type_end;
                continue;
            }
            for (const ZoneRecord *w : unpaired_wanted) {
                creations.push_back(change_of(PlannedChange::Kind::create, w, nullptr));
                host_outcome.push_back({w, true});
            }
            for (Listed &l : unpaired_held) {
                // Removed rows do not enter host_outcome. So a CNAME may replace a listed A record
                // of its name and line under prune, but without prune the kept A record makes it
                // an error.
                if (options.prune) {
                    removals.push_back(change_of(PlannedChange::Kind::remove, nullptr, &l));
                } else {
                    ++plan.kept;
                    kept_of_host.push_back(listed_record(listed, l.row));
                }
            }
            type_first = type_end;
        }
        // A CNAME stands alone at its name on its line: the service refuses what would join it.
        for (const ZoneRecord &r : kept_of_host)
            host_outcome.push_back({&r, false});
        // A conflict is reported at a record that is sent; two that both stay as they are raise
        // none. One error per sent record is enough, hence the break.
        for (const Outcome &o : host_outcome) {
            if (!o.sent)
                continue;
            for (const Outcome &other : host_outcome)
                if (&other != &o && other.record->line == o.record->line &&
                    (o.record->type == "CNAME" || other.record->type == "CNAME")) {
                    const ZoneRecord &r = *other.record;
                    plan.errors.push_back(
                        {o.record->file_line,
                         o.record->type + " beside " + r.type + " " + r.value +
                             (r.file_line > 0 ? " of line " + std::to_string(r.file_line) : " (listed, kept)") +
                             ": a CNAME stands alone at its name (\"记录重复或者和 CNAME 记录冲突\")"});
                    break;
                }
        }
        host_first = host_end;
    }
    // Only records to be sent are checked: one that already matches its row passes even if its TTL
    // would be refused.
    for (const auto *part : {&modifications, &creations})
        for (const PlannedChange &change : *part)
            if (std::string why = refusal(change.wanted); !why.empty())
                plan.errors.push_back({change.wanted.file_line, std::move(why)});

    const auto by_file_line = [](const PlannedChange &a, const PlannedChange &b) {
        return a.wanted.file_line < b.wanted.file_line;
    };
    std::sort(modifications.begin(), modifications.end(), by_file_line);
    std::sort(creations.begin(), creations.end(), by_file_line);
    // Removals have no line in the file, so the row of the list orders them.
    std::sort(removals.begin(), removals.end(),
              [](const PlannedChange &a, const PlannedChange &b) { return a.row < b.row; });
    std::sort(plan.skipped.begin(), plan.skipped.end(),
              [](const SkippedRecord &a, const SkippedRecord &b) { return a.file_line < b.file_line; });
    // Stable, so that several errors of one line keep the order they were found in.
    std::stable_sort(plan.errors.begin(), plan.errors.end(),
                     [](const LineError &a, const LineError &b) { return a.file_line < b.file_line; });

    const size_t removed = removals.size();
    const size_t zone_size = static_cast<size_t>(listed.row_count());
    // Applies to a zone of any size. The test for more than 0 keeps a zone with nothing removable
    // from matching as 0 of 0.
    if (removed > 0 && removed == static_cast<size_t>(removable))
        plan.removal_limit = "it removes every record the zone holds";
    else if (zone_size >= prune_floor && removed * 100 > zone_size * prune_share_percent)
        plan.removal_limit = "it removes " + std::to_string(removed) + " of the zone's " + std::to_string(zone_size) +
                             " records, more than " + std::to_string(prune_share_percent) + "%";
    // Removals come first, so that, carried out in this order, old records are gone before a CNAME
    // is created at their name.
    for (auto *part : {&removals, &modifications, &creations})
        plan.changes.insert(plan.changes.end(), std::make_move_iterator(part->begin()),
                            std::make_move_iterator(part->end()));
    return plan;
}

} // namespace vexora::zone
