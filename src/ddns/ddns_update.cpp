/*
 * Carries out one signed DNS UPDATE message against a zone that a web service holds as rows of
 * records. The zone section, the changes and the key's rights are checked first, then one fresh
 * list serves both the prerequisites and the plan. The changes are applied in memory to the served
 * records of the names they touch, and the plan engine turns the difference from the listed rows
 * into requests. Those requests go out one after another; when one fails, the confirmed ones are
 * reversed from last to first. A check that fails before sending ends the update with a DNS
 * response code and nothing changed.
 */
#include "ddns/ddns_update.h"

#include "api/change_session.h"
#include "api/list_records.h"
#include "api/message_texts.h"
#include "api/record_choices.h"
#include "text/escaped_text.h"
#include "zone/change_journal.h"
#include "zone/international_name.h"
#include "zone/reason_text.h"
#include "zone/record_change.h"
#include "zone/zone_export.h"
#include "zone/zone_import.h"
#include "zone/zone_plan.h"

#include <algorithm>
#include <map>
#include <set>

namespace vexora::ddns {
namespace {

// Why an update is turned down: the response code for the peer and the text for the log. The
// checking functions return it in an optional, where nullopt means the check passed.
struct Refusal {
    int rcode;
    std::string why;
};

// The type as the service names it; empty for one it does not hold.
std::string held_type(ldns_rr_type type) {
    switch (type) {
    case LDNS_RR_TYPE_A:
        return "A";
    case LDNS_RR_TYPE_AAAA:
        return "AAAA";
    case LDNS_RR_TYPE_CNAME:
        return "CNAME";
    case LDNS_RR_TYPE_MX:
        return "MX";
    case LDNS_RR_TYPE_NS:
        return "NS";
    case LDNS_RR_TYPE_TXT:
        return "TXT";
    default:
        return {};
    }
}

std::string type_name(ldns_rr_type type) {
    // ldns allocates this text with malloc, so it is copied and freed here; a null result becomes
    // an empty string.
    char *text = ldns_rr_type2str(type);
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// Types that stand for others, which no record has (RFC 2136 3.4.1.3).
bool is_meta(ldns_rr_type type) {
    // ANY counts as meta too, so callers that accept it, as in deleting a whole name, must make
    // that exception themselves.
    return type == LDNS_RR_TYPE_ANY || type == LDNS_RR_TYPE_AXFR || type == LDNS_RR_TYPE_IXFR ||
           type == LDNS_RR_TYPE_MAILA || type == LDNS_RR_TYPE_MAILB || type == LDNS_RR_TYPE_OPT ||
           type == LDNS_RR_TYPE_TSIG || type == LDNS_RR_TYPE_TKEY;
}

// The host within the zone as records are told apart by: "@" or the A-label form.
std::string host_key(std::string_view host) {
    // Both sides of every host comparison here have to go through this form, or the same name in
    // another spelling would count as a different host.
    return zone::is_apex(host) ? std::string("@") : zone::comparable_name(host);
}

// What tells the records of an RRset apart, the MX priority included as the protocol's data holds it.
std::string data_key(const zone::ZoneRecord &record) {
    // Two MX records with the same host and target but priorities 10 and 20 get different keys.
    // For other types the part after the NUL is empty, so a stray priority makes no difference.
    return zone::record_identity(record.host, record.type, record.value) + '\0' +
           (record.type == "MX" ? zone::number_text(record.mx) : std::string());
}

std::string rrset_key(const std::string &host, const std::string &type) {
    // Users of the key split it again at its first NUL, so the host must not contain one.
    return host + '\0' + type;
}

// One row of the list as the protocol sees it: served when enabled on the line 默认.
bool served(const RowTable &rows, int r) {
    // Rows that fail this test are invisible to the prerequisites and are not deleted by a change.
    // They can only be replaced by an equal served record, in outcome_of.
    return rows.cell(r, record_status) == texts::record_enabled && rows.cell(r, record_line) == default_record_line &&
           rows.cell(r, record_type) != "URL";
}

// A record of the message in the service's terms; the reason when it has none.
std::string record_of(const ldns_rr *rr, const AccountZone &zone, zone::ZoneRecord &record) {
    // The message's record is const and is still needed with its own class, so the class is
    // changed on a clone.
    ldns_rr *copy = ldns_rr_clone(rr);
    // Deleting one record (class NONE) names it by its data: read as the record it deletes.
    ldns_rr_set_class(copy, LDNS_RR_CLASS_IN);
    // An empty reason means success; only then may the caller use record.
    std::string why = zone::zone_record_of(copy, zone.apex, record);
    ldns_rr_free(copy);
    return why;
}

// What read_zone_section finds out for the later steps. They dereference zone without a test, so
// that function must have succeeded first.
struct Parsed {
    const AccountZone *zone = nullptr;
    std::string zone_name; // the zone section's name
};

// The zone section: one SOA question of class IN for a zone the account holds.
std::optional<Refusal> read_zone_section(const Message &message, Account &account, std::time_t now, Parsed &out) {
    const ldns_rr_list *zones = ldns_pkt_question(message.packet.get());
    // The count is tested before the first element is read, so an empty section is a format error
    // and not an access to a missing record.
    if (!zones || ldns_rr_list_rr_count(zones) != 1 || ldns_rr_get_type(ldns_rr_list_rr(zones, 0)) != LDNS_RR_TYPE_SOA)
        return Refusal{LDNS_RCODE_FORMERR, "the zone section is not one SOA"};
    const ldns_rr *zone = ldns_rr_list_rr(zones, 0);
    if (ldns_rr_get_class(zone) != LDNS_RR_CLASS_IN)
        return Refusal{LDNS_RCODE_NOTAUTH, "class " + std::to_string(ldns_rr_get_class(zone)) + " is no zone here"};
    out.zone_name = name_text(ldns_rr_owner(zone));
    std::string error;
    out.zone = account.zone_of(out.zone_name, now, error);
    // The error is tested before the null pointer: a look-up that failed is SERVFAIL, which a
    // client may retry, while NOTAUTH is kept for a look-up that worked and found no such zone.
    if (!error.empty())
        return Refusal{LDNS_RCODE_SERVFAIL, error};
    if (!out.zone)
        return Refusal{LDNS_RCODE_NOTAUTH, "the account holds no zone " + out.zone_name};
    // Only the zone is checked against the key here; names and types are checked for each change
    // in read_changes.
    if (!message.key->covers_zone(out.zone->apex))
        return Refusal{LDNS_RCODE_REFUSED, "key " + message.key->name + " may not change " + out.zone->apex};
    return std::nullopt;
}

// A name outside the zone also yields "@", so callers must first reject such names with
// name_within, or a foreign name would be taken for the apex.
std::string relative_host(const std::string &name, const AccountZone &zone) {
    const std::optional<std::string> labels = zone::name_within(name, zone.apex);
    return !labels || labels->empty() ? std::string("@") : *labels;
}

// A prerequisite of RFC 2136 3.2, checked against the served records.
struct Prerequisite {
    const ldns_rr *rr;
    std::string name, host, type; // type: the service's name, empty for ANY or one it does not hold
};

// Returns the refusal for the first prerequisite that fails, or nullopt when all hold. Class ANY
// demands that something exists and class NONE that it does not; both are decided on the spot.
// Class IN gives the exact content of an RRset, which may be spread over several records, so those
// are gathered in the loop and compared after it.
std::optional<Refusal> check_prerequisites(const Message &message, const Parsed &parsed, const RowTable &rows) {
    const ldns_rr_list *list = ldns_pkt_answer(message.packet.get());
    // By host, type: the records the prerequisite says exist, for the value-dependent form.
    std::map<std::string, std::set<std::string>> wanted_sets;
    // The readable name of each gathered RRset, kept just for the refusal's text, since the map
    // key holds a NUL and the host in its comparison form.
    std::map<std::string, std::string> wanted_names;
    // The data keys of the served records at a host; an empty type takes in every type. Callers
    // must not pass the empty result of held_type by accident, because that would ask about the
    // whole name.
    const auto served_at = [&](const std::string &host, const std::string &type) {
        std::set<std::string> out;
        for (int r = 0; r < rows.row_count(); ++r)
            if (served(rows, r) && host_key(rows.cell(r, record_host)) == host &&
                (type.empty() || rows.cell(r, record_type) == type))
                out.insert(data_key(zone::listed_record(rows, r)));
        return out;
    };
    for (size_t i = 0; list && i < ldns_rr_list_rr_count(list); ++i) {
        const ldns_rr *rr = ldns_rr_list_rr(list, i);
        const std::string name = name_text(ldns_rr_owner(rr));
        if (!zone::name_within(name, parsed.zone_name))
            return Refusal{LDNS_RCODE_NOTZONE, "prerequisite " + name + " outside the zone " + parsed.zone_name};
        const ldns_rr_type type = ldns_rr_get_type(rr);
        const std::string host = host_key(relative_host(name, *parsed.zone));
        const bool apex = host == "@";
        const bool soa = type == LDNS_RR_TYPE_SOA && apex; // the zone's SOA always exists
        const std::string held = held_type(type);
        // This applies to every class: a prerequisite states a fact and has no lifetime.
        if (ldns_rr_ttl(rr) != 0)
            return Refusal{LDNS_RCODE_FORMERR, "prerequisite " + name + " with a TTL"};
        const ldns_rr_class klass = ldns_rr_get_class(rr);
        if (klass == LDNS_RR_CLASS_ANY || klass == LDNS_RR_CLASS_NONE) {
            if (ldns_rr_rd_count(rr) != 0)
                return Refusal{LDNS_RCODE_FORMERR, "prerequisite " + name + " of class ANY or NONE with data"};
            // Type ANY asks about the name as a whole, any other type about one RRset. That also
            // picks the code: a missing name gives NXDOMAIN, a missing RRset NXRRSET, and the
            // unwanted presence of either YXDOMAIN or YXRRSET.
            const bool any = type == LDNS_RR_TYPE_ANY;
            if (!any && is_meta(type))
                return Refusal{LDNS_RCODE_FORMERR, "prerequisite " + name + " of type " + type_name(type)};
            // The apex exists even with no served rows, so class NONE with type ANY at "@" fails
            // each time. The test for an empty held type keeps a type such as SRV from being
            // looked up as "every type".
            const bool exists =
                any ? apex || !served_at(host, "").empty() : soa || (!held.empty() && !served_at(host, held).empty());
            const std::string what = name + (any ? "" : " " + type_name(type));
            if (klass == LDNS_RR_CLASS_ANY && !exists)
                return Refusal{any ? LDNS_RCODE_NXDOMAIN : LDNS_RCODE_NXRRSET, "prerequisite: " + what + " is absent"};
            if (klass == LDNS_RR_CLASS_NONE && exists)
                return Refusal{any ? LDNS_RCODE_YXDOMAIN : LDNS_RCODE_YXRRSET, "prerequisite: " + what + " exists"};
            continue;
        }
        if (klass != LDNS_RR_CLASS_IN || is_meta(type))
            return Refusal{LDNS_RCODE_FORMERR, "prerequisite " + name + " of class " + std::to_string(klass)};
        if (held.empty())
            return Refusal{LDNS_RCODE_NXRRSET, "prerequisite: " + name + " " + type_name(type) + " is absent"};
        zone::ZoneRecord record;
        // Data that cannot be turned into a record of the service cannot be among the served ones
        // either, so the RRset as given is treated as not matching and not as malformed.
        if (record_of(rr, *parsed.zone, record).empty()) {
            wanted_sets[rrset_key(host, held)].insert(data_key(record));
            wanted_names[rrset_key(host, held)] = name + " " + held;
        } else {
            return Refusal{LDNS_RCODE_NXRRSET, "prerequisite: " + name + " " + held + " as given cannot exist"};
        }
    }
    // The sets must be equal, not just overlap: if two A records are served at a host and the
    // message lists one of them, the prerequisite fails, as it does when the message lists one
    // that is not served.
    for (const auto &[key, wanted] : wanted_sets) {
        const size_t split = key.find('\0');
        if (served_at(key.substr(0, split), key.substr(split + 1)) != wanted)
            return Refusal{LDNS_RCODE_NXRRSET, "prerequisite: " + wanted_names[key] + " is not the RRset given"};
    }
    return std::nullopt;
}

// One change of the update section, read and checked.
struct Change {
    // The class and type of the update record decide the kind: IN adds, ANY deletes an RRset or,
    // with type ANY, the whole name, and NONE deletes the one record with the given data.
    enum class Kind { add, delete_rrset, delete_name, delete_record } kind = Kind::add;
    std::string name, host, type; // host: relative ("@"), type: the service's
    zone::ZoneRecord record;      // add and delete_record
    int index = 0;                // 1-based, in the section
};

// The update section's prescan (RFC 2136 3.4.1), the key's policy and what the service holds, all
// before anything is listed; ignored carries what a name server ignores, for the log.
std::optional<Refusal> read_changes(const Message &message, const Parsed &parsed, std::vector<Change> &changes,
                                    std::vector<std::string> &ignored) {
    // One refused change refuses the whole message, so changes may be partly filled when a refusal
    // is returned and must not be used then.
    const ldns_rr_list *list = ldns_pkt_authority(message.packet.get());
    const size_t count = list ? ldns_rr_list_rr_count(list) : 0;
    // This bounds the work before any record is read.
    if (count > most_update_records)
        return Refusal{LDNS_RCODE_REFUSED, std::to_string(count) + " changes in one message, more than " +
                                               std::to_string(most_update_records)};
    const DdnsKey &key = *message.key;
    for (size_t i = 0; i < count; ++i) {
        const ldns_rr *rr = ldns_rr_list_rr(list, i);
        Change change;
        change.index = static_cast<int>(i) + 1;
        change.name = name_text(ldns_rr_owner(rr));
        if (!zone::name_within(change.name, parsed.zone_name))
            return Refusal{LDNS_RCODE_NOTZONE, change.name + " is outside the zone " + parsed.zone_name};
        change.host = relative_host(change.name, *parsed.zone);
        const bool apex = change.host == "@";
        const ldns_rr_type type = ldns_rr_get_type(rr);
        const ldns_rr_class klass = ldns_rr_get_class(rr);
        const std::string what = change.name + " " + type_name(type);
        change.type = held_type(type);
        if (klass == LDNS_RR_CLASS_IN) {
            if (is_meta(type))
                return Refusal{LDNS_RCODE_FORMERR, "an added record of type " + type_name(type)};
            change.kind = Change::Kind::add;
        } else if (klass == LDNS_RR_CLASS_ANY) {
            // A deletion by name or type carries nothing but the name and type. ANY is the one
            // meta type allowed, as it stands for all types of the name.
            if (ldns_rr_ttl(rr) != 0 || ldns_rr_rd_count(rr) != 0 || (is_meta(type) && type != LDNS_RR_TYPE_ANY))
                return Refusal{LDNS_RCODE_FORMERR, "a deletion of " + what + " with a TTL, data or a meta type"};
            change.kind = type == LDNS_RR_TYPE_ANY ? Change::Kind::delete_name : Change::Kind::delete_rrset;
        } else if (klass == LDNS_RR_CLASS_NONE) {
            // Data is expected here, as it names the record to delete, so only the TTL and the
            // type are checked.
            if (ldns_rr_ttl(rr) != 0 || is_meta(type))
                return Refusal{LDNS_RCODE_FORMERR, "a deletion of one " + what + " with a TTL or a meta type"};
            change.kind = Change::Kind::delete_record;
        } else {
            return Refusal{LDNS_RCODE_FORMERR, what + " of class " + std::to_string(klass)};
        }
        // This comes before the cases that are ignored or skipped below, so a name the key does
        // not cover is refused even where the change would have had no effect.
        if (!key.covers_name(change.name, parsed.zone->apex))
            return Refusal{LDNS_RCODE_REFUSED, "key " + key.name + " may not change " + change.name};
        if (change.kind == Change::Kind::delete_name) {
            // Deleting a name reaches every type at it, which a key limited to some types cannot
            // be allowed to do.
            if (!key.types.empty())
                return Refusal{LDNS_RCODE_REFUSED, "key " + key.name +
                                                       " may change some types only: it may not "
                                                       "delete every record of " +
                                                       change.name};
            // These changes leave the loop here because type ANY has no name in the service:
            // further down they would be dropped as a type that is not held.
            changes.push_back(std::move(change));
            continue;
        }
        // The SOA is the service's, and so are the NS records of the apex: a name server ignores
        // their deletion (RFC 2136 3.4.2.3-4), and an added SOA (the service keeps its own serial).
        if (type == LDNS_RR_TYPE_SOA || (apex && type == LDNS_RR_TYPE_NS && change.kind != Change::Kind::add)) {
            ignored.push_back(what + " (the service's own)");
            continue;
        }
        // Adding an SRV record is refused, while deleting one is skipped and succeeds, since the
        // wanted state already holds.
        if (change.type.empty()) {
            if (change.kind == Change::Kind::add)
                return Refusal{LDNS_RCODE_REFUSED,
                               what + ": the service holds A, AAAA, CNAME, MX, NS and TXT records only"};
            continue; // nothing of a type the service does not hold exists to delete
        }
        if (!key.covers_type(change.type))
            return Refusal{LDNS_RCODE_REFUSED, "key " + key.name + " may not change " + change.type + " records"};
        // Only additions can get this far, as the deletions of apex NS records were ignored above.
        if (apex && type == LDNS_RR_TYPE_NS)
            return Refusal{LDNS_RCODE_REFUSED, "the service sets the NS records of @ itself"};
        if (change.kind == Change::Kind::add || change.kind == Change::Kind::delete_record) {
            if (std::string why = record_of(rr, *parsed.zone, change.record); !why.empty())
                return Refusal{LDNS_RCODE_REFUSED, what + ": " + why};
            // The plan's errors carry this number back, so a fault in the third record of the
            // section is reported as "change 3".
            change.record.file_line = change.index;
        }
        changes.push_back(std::move(change));
    }
    return std::nullopt;
}

// The zone after the changes, for the hosts they touch: what the engine plans from.
struct Outcome {
    RowTable listed; // the rows of the touched hosts
    zone::ZoneRead wanted;
};

// Applies the changes strictly in message order: deleting the A records of a host and then adding
// one leaves just the new one, while the other order leaves none. The RRsets are worked on in
// memory, then merged with the rows the update does not concern.
Outcome outcome_of(const std::vector<Change> &changes, const RowTable &rows) {
    // The served records of each touched RRset as the changes leave them, in the order first touched.
    std::map<std::string, std::vector<zone::ZoneRecord>> rrsets;
    std::set<std::string> hosts;
    std::vector<std::string> order;
    // Loads the served records of an RRset the first time it is touched. An emptied RRset keeps
    // its entry, so a later change does not load the deleted rows again. The reference stays valid
    // while other RRsets are added, because std::map does not move its elements.
    const auto rrset = [&](const std::string &host, const std::string &type) -> std::vector<zone::ZoneRecord> & {
        const std::string key = rrset_key(host, type);
        auto found = rrsets.find(key);
        if (found != rrsets.end())
            return found->second;
        std::vector<zone::ZoneRecord> &records = rrsets[key];
        order.push_back(key);
        for (int r = 0; r < rows.row_count(); ++r)
            if (served(rows, r) && host_key(rows.cell(r, record_host)) == host && rows.cell(r, record_type) == type)
                records.push_back(zone::listed_record(rows, r));
        return records;
    };
    const auto types_at = [&](const std::string &host) {
        std::set<std::string> types;
        for (int r = 0; r < rows.row_count(); ++r)
            if (served(rows, r) && host_key(rows.cell(r, record_host)) == host)
                types.insert(rows.cell(r, record_type));
        // Adds the types that earlier changes of this message created and the list does not show
        // yet: if a TXT record is added at a name without one and the name is then deleted, the
        // TXT record must go too.
        for (const auto &[key, records] : rrsets)
            if (key.substr(0, key.find('\0')) == host && !records.empty())
                types.insert(key.substr(key.find('\0') + 1));
        return types;
    };
    for (const Change &change : changes) {
        const std::string host = host_key(change.host);
        hosts.insert(host);
        switch (change.kind) {
        case Change::Kind::add: {
            if (change.type == "CNAME")
                rrset(host, "CNAME").clear(); // a CNAME replaces the one before (RFC 2136 3.4.2.2)
            std::vector<zone::ZoneRecord> &records = rrset(host, change.type);
            zone::ZoneRecord added = change.record;
            // Adding a record that is already served makes no second copy; at most its TTL changes
            // below.
            const auto same = std::find_if(records.begin(), records.end(),
                                           [&](const zone::ZoneRecord &r) { return data_key(r) == data_key(added); });
            if (same == records.end())
                records.push_back(added);
            // An RRset has one TTL: the last one given.
            for (zone::ZoneRecord &r : records) {
                // With one record at TTL 600 and an added one at 300, both end at 300. A record
                // whose file_line is still 0 takes the number of this change, so an error about
                // the altered older record names the change that caused it.
                r.ttl = added.ttl;
                r.file_line = r.file_line == 0 ? added.file_line : r.file_line;
            }
            break;
        }
        case Change::Kind::delete_rrset:
            rrset(host, change.type).clear();
            break;
        case Change::Kind::delete_name:
            // types_at returns its own set, so clearing, which may add entries to rrsets, does not
            // disturb this loop. The NS records of the apex stay, as they do when their deletion
            // is asked for by type.
            for (const std::string &type : types_at(host))
                if (!(host == "@" && type == "NS"))
                    rrset(host, type).clear();
            break;
        case Change::Kind::delete_record: {
            std::vector<zone::ZoneRecord> &records = rrset(host, change.type);
            // Deleting a record that is not there erases nothing and is no error.
            std::erase_if(records, [&](const zone::ZoneRecord &r) { return data_key(r) == data_key(change.record); });
            break;
        }
        }
    }
    Outcome out;
    std::set<std::string> wanted_keys; // served records wanted: a disabled copy of one is enabled
    for (const std::string &key : order)
        for (const zone::ZoneRecord &record : rrsets[key])
            wanted_keys.insert(data_key(record));
    for (int r = 0; r < rows.row_count(); ++r) {
        const std::string host = host_key(rows.cell(r, record_host));
        // Rows of other hosts are left out of both lists. The plan prunes, so a row that was
        // listed but not wanted would be removed.
        if (!hosts.contains(host))
            continue;
        std::vector<std::string> cells;
        for (int c = 0; c < record_column_count; ++c)
            cells.push_back(rows.cell(r, c));
        out.listed.append_row(std::move(cells));
        const zone::ZoneRecord record = zone::listed_record(rows, r);
        // Served rows of a touched RRset are left out here because their final state is added from
        // rrsets below. Served rows of other RRsets are wanted as they are, and so are rows that
        // are not served, except a disabled copy on the default line of a record now wanted:
        // keeping it as well would ask for the same record both disabled and enabled.
        const bool touched = rrsets.contains(rrset_key(host, record.type));
        if (served(rows, r)
                ? !touched
                : !(touched && record.line == default_record_line && wanted_keys.contains(data_key(record))))
            out.wanted.records.push_back(record);
    }
    // Going by order and not by the map keeps the records in the sequence the message touched
    // them.
    for (const std::string &key : order)
        for (zone::ZoneRecord record : rrsets[key]) {
            record.line = std::string(default_record_line);
            record.enabled = true;
            out.wanted.records.push_back(std::move(record));
        }
    return out;
}

// A request that puts back what change did.
zone::RecordChange inverse(const zone::RecordChange &change) {
    // The members are action, before and after. Undoing a creation removes the row described by
    // after, so after must already hold the id the service gave; send_all and find_out fill it in.
    if (change.action == "create")
        return {"remove", change.after, {}};
    if (change.action == "remove")
        return {"create", {}, change.before};
    if (change.action == "modify")
        return {"modify", change.after, change.before};
    return {change.action == "enable" ? "disable" : "enable", change.after, change.before};
}

// Whether a change whose answer never came was carried out, from a fresh list.
bool took_effect(const zone::RecordChange &change, const RowTable &rows, const std::set<std::string> &old_ids,
                 std::string &created_id) {
    for (int r = 0; r < rows.row_count(); ++r) {
        const std::string &id = rows.cell(r, record_id);
        const zone::JournalRecord now = zone::journal_record(rows, r);
        if (change.action == "create") {
            // A row counts as the created one only if its id was not in the list taken before
            // sending; an older row with the same data, on another line for example, would
            // otherwise be mistaken for it and removed by the undo.
            if (!old_ids.contains(id) &&
                zone::record_identity(now.host, now.type, now.value) ==
                    zone::record_identity(change.after.host, change.after.type, change.after.value)) {
                created_id = id;
                return true;
            }
            continue;
        }
        if (id != change.before.id)
            continue;
        // The row with this id is still listed, so the removal did not happen.
        if (change.action == "remove")
            return false;
        if (change.action == "modify")
            return zone::number_text(now.ttl) == zone::number_text(change.after.ttl) &&
                   now.value == change.after.value && now.line == change.after.line;
        return now.enabled == change.after.enabled;
    }
    // No row settled the question: for a removal the missing id is the proof of success, for the
    // other actions it means the change is not there.
    return change.action == "remove";
}

// Sends the requests of one update, writes each to the change journal and undoes them after a
// failure. It is meant for a single update, since the lists of done and left-over changes are
// never emptied. set_old_ids must come before send_all, and left_over is of interest after
// send_all returned false. The message, zone and account are held by reference and must outlive
// it.
class Sender {
public:
    // Without a data folder the journal's path is empty, and begin and finish then do nothing.
    Sender(const Message &message, const AccountZone &zone, Account &account)
        : m_message(message), m_zone(zone), m_account(account),
          m_journal(zone::data_folder().empty() ? std::string() : zone::journal_path(zone::data_folder())) {}

    // Sends the requests in order; true when every one was confirmed.
    bool send_all(std::vector<zone::RecordChange> requests, std::string &failure) {
        m_update = entry("update");
        m_update.message = "key " + m_message.key->name;
        // The update's own entry is begun before the requests, because each of them takes its
        // group from m_update.entry.
        begin(m_update);
        for (size_t i = 0; i < requests.size(); ++i) {
            zone::RecordChange &request = requests[i];
            std::string new_id;
            const zone::JournalResult result = send(request, &new_id);
            // The id is stored before the request is copied to m_done, as the undo needs it to
            // remove the right row.
            if (request.action == "create")
                request.after.id = new_id;
            if (result == zone::JournalResult::done) {
                m_done.push_back(request);
                // A record created to be disabled: its second request takes the new id.
                if (i + 1 < requests.size() && requests[i + 1].before.id.empty())
                    requests[i + 1].before.id = new_id;
                continue;
            }
            failure = request.action + " " + request.before.host + request.after.host + " " + request.before.type +
                      request.after.type + ": " + m_last_message;
            // A request that clearly failed changed nothing and needs no undo. One with an unknown
            // outcome joins m_done only if a fresh list shows its effect, so this must run before
            // undo.
            if (result == zone::JournalResult::unknown)
                find_out(request);
            undo();
            finish(m_update, zone::JournalResult::failed, "key " + m_message.key->name + ": " + failure);
            return false;
        }
        finish(m_update, zone::JournalResult::done, "key " + m_message.key->name + ": done");
        return true;
    }

    void set_old_ids(std::set<std::string> ids) { m_old_ids = std::move(ids); }
    const std::vector<std::string> &left_over() const { return m_left_over; }

private:
    zone::JournalEntry entry(std::string action) const {
        zone::JournalEntry e;
        e.program = "vexora-ddns";
        e.account = zone::account_fingerprint(m_account.account_name());
        e.domain_id = m_zone.id;
        e.domain = m_zone.name;
        e.action = std::move(action);
        e.key = m_message.key->name;
        return e;
    }
    void begin(zone::JournalEntry &e) {
        std::string error;
        if (!m_journal.path().empty())
            m_journal.begin(e, error);
    }
    void finish(const zone::JournalEntry &e, zone::JournalResult result, std::string_view message) {
        std::string error;
        if (!m_journal.path().empty())
            m_journal.finish(e, result, message, error);
    }

    zone::JournalResult send(const zone::RecordChange &request, std::string *new_id) {
        zone::JournalEntry e = entry(request.action);
        e.before = request.before;
        e.after = request.after;
        e.group = m_update.entry;
        begin(e);
        m_account.restore_credentials();
        // m_last_message is overwritten by every request, those of the undo included, so send_all
        // builds its failure text before calling undo.
        m_last_message = zone::send_record_change(m_zone.id, request, new_id);
        if (new_id)
            e.created_id = *new_id;
        const zone::JournalResult result = zone::change_result(m_last_message, zone::success_text(request));
        finish(e, result, m_last_message);
        return result;
    }

    // An answer that never came: a fresh list tells whether the change was made, so that the undo
    // puts back exactly what was done.
    void find_out(zone::RecordChange request) {
        RowTable rows;
        m_account.restore_credentials();
        if (!list_records(m_zone.id, rows)) {
            // With no list to go by, the change is not undone on a guess but reported as left
            // over.
            m_left_over.push_back(request.action + " of " + request.before.host + request.after.host +
                                  " (outcome unknown, the list failed too)");
            return;
        }
        std::string created_id;
        if (took_effect(request, rows, m_old_ids, created_id)) {
            if (request.action == "create")
                request.after.id = created_id;
            m_done.push_back(request);
        }
    }

    void undo() {
        // The reverse order matters where requests build on each other: a record created and then
        // disabled is first enabled again and then removed. A step that fails is noted and the
        // rest still run, so as much as possible is put back.
        for (auto done = m_done.rbegin(); done != m_done.rend(); ++done) {
            const zone::RecordChange back = inverse(*done);
            if (send(back, nullptr) != zone::JournalResult::done)
                m_left_over.push_back(back.action + " " + back.before.host + back.after.host + " " + back.before.type +
                                      back.after.type + ": " + m_last_message);
        }
    }

    const Message &m_message;
    const AccountZone &m_zone;
    Account &m_account;
    zone::ChangeJournal m_journal;
    zone::JournalEntry m_update;
    std::vector<zone::RecordChange> m_done;
    std::set<std::string> m_old_ids;
    std::vector<std::string> m_left_over;
    std::string m_last_message;
};

std::string joined(const std::vector<std::string> &parts, std::string_view separator) {
    std::string out;
    for (const std::string &part : parts)
        out += (out.empty() ? "" : std::string(separator)) + part;
    return out;
}

} // namespace

// The update section is checked before the prerequisites, so a message that fails both is answered
// for its changes, and a bad one is turned down before the records are listed. message.key is
// dereferenced at once, so the caller must pass a message with a key.
UpdateOutcome carry_out_update(const Message &message, Account &account, std::time_t now) {
    const std::string signer = "key " + message.key->name;
    const auto refused = [&](const Refusal &refusal) {
        return UpdateOutcome{refusal.rcode, "update by " + signer + " refused: " + refusal.why};
    };
    Parsed parsed;
    if (std::optional<Refusal> refusal = read_zone_section(message, account, now, parsed))
        return refused(*refusal);
    std::vector<Change> changes;
    std::vector<std::string> ignored;
    if (std::optional<Refusal> refusal = read_changes(message, parsed, changes, ignored))
        return refused(*refusal);

    // One fresh list for the prerequisites and the plan.
    std::string error;
    const ZoneContent *content = account.content(*parsed.zone, now, true, error);
    if (!content)
        return refused({LDNS_RCODE_SERVFAIL, error});
    const RowTable &rows = content->rows;
    if (std::optional<Refusal> refusal = check_prerequisites(message, parsed, rows))
        return refused(*refusal);

    const Outcome outcome = outcome_of(changes, rows);
    // A deletion shows up only as a row that is listed but no longer wanted, so without prune the
    // plan would not carry it out.
    const zone::ZonePlan plan = zone::make_plan(outcome.wanted, outcome.listed, {.prune = true});
    // Any error refuses the whole update while nothing has been sent yet, so no undo is needed
    // here.
    if (!plan.errors.empty()) {
        std::vector<std::string> reasons;
        for (const zone::LineError &e : plan.errors)
            reasons.push_back((e.file_line > 0 ? "change " + std::to_string(e.file_line) + ": " : "") +
                              zone::reason_text(e.reason));
        return refused({LDNS_RCODE_REFUSED, joined(reasons, "; ")});
    }
    std::vector<zone::RecordChange> requests;
    for (const zone::PlannedChange &change : plan.changes)
        for (zone::RecordChange &request : zone::planned_requests(change))
            requests.push_back(std::move(request));
    const std::string ignoring = ignored.empty() ? "" : " (ignored: " + joined(ignored, ", ") + ")";
    if (requests.empty())
        return {LDNS_RCODE_NOERROR,
                "update by " + signer + " of " + parsed.zone->apex + ": nothing to change" + ignoring};

    Sender sender(message, *parsed.zone, account);
    std::set<std::string> old_ids;
    // The ids are taken from the list made before sending; find_out compares against them to
    // recognise a row this update created.
    for (int r = 0; r < rows.row_count(); ++r)
        old_ids.insert(rows.cell(r, record_id));
    sender.set_old_ids(std::move(old_ids));
    std::string failure;
    bool sent = false;
    {
        // The update's requests, its undo and its lists again on one connection.
        const ChangeSession session;
        sent = sender.send_all(std::move(requests), failure);
    }
    // This is done after a failure as well, because requests and their undo may both have altered
    // the rows, and content remembered from before would be out of date.
    account.forget(*parsed.zone);
    if (!sent) {
        std::string line =
            "update by " + signer + " of " + parsed.zone->apex + " failed at " + failure + "; what was done is undone";
        if (!sender.left_over().empty())
            line += ", except: " + joined(sender.left_over(), "; ") +
                    " (the change journal holds each; vexora-cli history shows them)";
        return {LDNS_RCODE_SERVFAIL, line};
    }
    // The count is of planned changes and not of requests, since one change can take several, such
    // as creating a record and then disabling it.
    return {LDNS_RCODE_NOERROR, "update by " + signer + " of " + parsed.zone->apex + ": " +
                                    std::to_string(plan.changes.size()) +
                                    (plan.changes.size() == 1 ? " change" : " changes") + " done" + ignoring};
}

} // namespace vexora::ddns
