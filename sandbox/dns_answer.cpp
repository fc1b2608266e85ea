/*
 * Answers DNS queries from the service's enabled records. DnsAnswerer::answer reads the query with
 * ldns, settles refusals by opcode, class and type, and has find_zone pick the zone under inspect,
 * which hands over the domain only if its revision changed. build_zone then turns the domain into
 * a table keyed by names relative to the apex, Lookup walks that table to fill a Reply, and
 * serialise writes it as bytes, again without records when they exceed the transport's limit.
 * Apexes and built zones stay in the answerer between queries, so calls on one answerer must not
 * overlap.
 */
#include "dns_answer.h"

#include "name_rules.h"

#include <ldns/ldns.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace vexora::sandbox {
namespace {

struct PktFree {
    void operator()(ldns_pkt *packet) const { ldns_pkt_free(packet); }
};
// ldns_rr_free also frees the owner name and the data fields, so whatever is handed to a record
// must not be freed elsewhere.
struct RrFree {
    void operator()(ldns_rr *rr) const { ldns_rr_free(rr); }
};
using Packet = std::unique_ptr<ldns_pkt, PktFree>;
using Rr = std::unique_ptr<ldns_rr, RrFree>;

// build_zone skips records of any other line before it notes their names, so a name that exists on
// another line alone gets NXDOMAIN.
constexpr const char *served_line = "默认";
constexpr std::uint16_t type_ds = 43, type_ixfr = 251, type_axfr = 252, type_maila = 254, type_mailb = 253,
                        type_any = 255;
// Too large for the four bits of the header's code; serialise splits it between the header and the
// EDNS fields.
constexpr std::uint8_t rcode_badvers = 16;
// A CNAME chain inside a zone is followed this far; a loop ends there too.
constexpr int max_chain = 8;

// The record types the service's records are served as; URL records are its web forwarding,
// answered by servers that the sandbox does not have.
std::uint16_t served_type(const std::string &type) {
    if (type == "A")
        return LDNS_RR_TYPE_A;
    if (type == "AAAA")
        return LDNS_RR_TYPE_AAAA;
    if (type == "CNAME")
        return LDNS_RR_TYPE_CNAME;
    if (type == "MX")
        return LDNS_RR_TYPE_MX;
    if (type == "NS")
        return LDNS_RR_TYPE_NS;
    if (type == "TXT")
        return LDNS_RR_TYPE_TXT;
    // Zero tells build_zone to keep the name but store no record for it.
    return 0;
}

// The types whose value is itself a domain name, which build_zone converts to its A-label form
// before storing it.
bool is_name_type(std::uint16_t type) {
    return type == LDNS_RR_TYPE_CNAME || type == LDNS_RR_TYPE_MX || type == LDNS_RR_TYPE_NS;
}

// The text as a TTL, capped at 2^31 - 1, the largest a TTL may be; text that is no whole number
// gives the fallback. A "0" is a number and stays 0.
std::uint32_t ttl_of(const std::string &text, std::uint32_t fallback) {
    const auto number = parse_whole_number(text);
    return number ? static_cast<std::uint32_t>(std::min<std::uint64_t>(*number, 2147483647)) : fallback;
}

// The final dot makes the name absolute. The result belongs to the caller, and is null when ldns
// cannot read the text as a name.
ldns_rdf *dname(const std::string &name) {
    return ldns_dname_new_frm_str((name + ".").c_str());
}

// Labels from up to but not including to, joined by dots: for {"a", "b", "c"}, 1 and 3 give "b.c".
// Equal bounds give the empty string, which is how the apex is written in a zone's tables.
std::string join(const std::vector<std::string> &labels, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from)
            out += '.';
        out += labels[i];
    }
    return out;
}

// The labels of a name in wire form, lower case. A dot inside a label is kept escaped, so that it
// matches no name of the zones (whose labels hold none).
std::vector<std::string> labels_of(const ldns_rdf *name) {
    std::vector<std::string> labels;
    const std::uint8_t *data = ldns_rdf_data(name);
    const std::size_t size = ldns_rdf_size(name);
    // Each label is a length byte followed by that many bytes, and a zero length is the root that
    // ends the name. The root name itself therefore gives no labels.
    for (std::size_t at = 0; at < size && data[at] != 0;) {
        const std::size_t length = data[at];
        std::string label;
        for (std::size_t i = at + 1; i <= at + length && i < size; ++i) {
            const char c = static_cast<char>(data[i]);
            if (c == '.')
                label += "\\.";
            else
                label += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        labels.push_back(std::move(label));
        at += length + 1;
    }
    return labels;
}

// The number of labels is the number of dots plus one, so "example.com" gives two; answer_node
// counts on this to cut the apex off a target.
std::vector<std::string> split(const std::string &name) {
    std::vector<std::string> labels;
    std::size_t start = 0;
    for (std::size_t dot; (dot = name.find('.', start)) != std::string::npos; start = dot + 1)
        labels.push_back(name.substr(start, dot - start));
    labels.push_back(name.substr(start));
    return labels;
}

// The dot before the suffix matters: "ns1.example.com" is in "example.com", while "myexample.com"
// is not.
bool is_in(const std::string &name, const std::string &apex) {
    return name == apex ||
           (name.size() > apex.size() && name.ends_with(apex) && name[name.size() - apex.size() - 1] == '.');
}

// A text as DNS carries it: strings of at most 255 bytes, cut between characters.
void push_text(ldns_rr *rr, std::string_view text) {
    // The body runs once even for an empty text, because a TXT record needs at least one string;
    // the result is then a single string of length 0.
    do {
        std::size_t size = std::min<std::size_t>(text.size(), 255);
        // Steps back while the first byte left out is a UTF-8 continuation byte. With 254 ASCII
        // bytes and then a three-byte character, text[255] is a continuation byte and text[254] is
        // not, so the first string takes 254 bytes and the character opens the next one.
        if (size < text.size())
            while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
                --size;
        // A run of nothing but continuation bytes brings the size down to 0; cutting at the full
        // length instead keeps the loop moving forward.
        if (size == 0)
            size = std::min<std::size_t>(text.size(), 255);
        std::string string(1, static_cast<char>(size));
        string.append(text.substr(0, size));
        ldns_rr_push_rdf(rr, ldns_rdf_new_frm_data(LDNS_RDF_TYPE_STR, string.size(), string.data()));
        text.remove_prefix(size);
    } while (!text.empty());
}

// Takes ownership of the owner name, which is freed with the record; a caller that still needs its
// name passes a clone.
Rr make_rr(ldns_rdf *owner, std::uint16_t type, std::uint32_t ttl) {
    Rr rr(ldns_rr_new());
    ldns_rr_set_owner(rr.get(), owner);
    ldns_rr_set_type(rr.get(), static_cast<ldns_rr_type>(type));
    ldns_rr_set_class(rr.get(), LDNS_RR_CLASS_IN);
    ldns_rr_set_ttl(rr.get(), ttl);
    return rr;
}

// The record, or nothing when its value does not make one (the service checked it: never expected).
Rr served_rr(ldns_rdf *owner, const DnsAnswerer::Served &served) {
    Rr rr = make_rr(owner, served.type, served.ttl);
    ldns_rdf *data = nullptr;
    switch (served.type) {
    case LDNS_RR_TYPE_A:
        data = ldns_rdf_new_frm_str(LDNS_RDF_TYPE_A, served.value.c_str());
        break;
    case LDNS_RR_TYPE_AAAA:
        data = ldns_rdf_new_frm_str(LDNS_RDF_TYPE_AAAA, served.value.c_str());
        break;
    case LDNS_RR_TYPE_MX:
        // The fields of a record are written in the order they are pushed, so the preference has
        // to go in before the host name.
        ldns_rr_push_rdf(rr.get(), ldns_native2rdf_int16(LDNS_RDF_TYPE_INT16, served.preference));
        data = dname(served.value);
        break;
    case LDNS_RR_TYPE_TXT:
        push_text(rr.get(), served.value);
        return rr;
    default:
        data = dname(served.value);
    }
    // Leaving here frees the unfinished record together with its owner name, and push then skips
    // it.
    if (!data)
        return nullptr;
    ldns_rr_push_rdf(rr.get(), data);
    return rr;
}

// The SOA's own TTL equals its minimum field, since in a negative answer both bound how long a
// resolver may remember that nothing was there.
Rr soa_rr(const DnsAnswerer::Zone &zone) {
    Rr rr = make_rr(dname(zone.apex), LDNS_RR_TYPE_SOA, zone.minimum);
    ldns_rr_push_rdf(rr.get(), dname(zone.primary));
    ldns_rr_push_rdf(rr.get(), dname(soa_mailbox));
    ldns_rr_push_rdf(rr.get(), ldns_native2rdf_int32(LDNS_RDF_TYPE_INT32, zone.serial));
    for (const std::uint32_t period : {soa_refresh, soa_retry, soa_expire, zone.minimum})
        ldns_rr_push_rdf(rr.get(), ldns_native2rdf_int32(LDNS_RDF_TYPE_PERIOD, period));
    return rr;
}

// Builds the served form of one domain. names holds every owner and the names above it, nodes just
// the owners with records that can be answered; the difference lets resolve tell a name without
// data from a name that does not exist.
DnsAnswerer::Zone build_zone(const Domain &domain, const std::string &apex) {
    DnsAnswerer::Zone zone;
    zone.revision = domain.revision;
    zone.apex = apex;
    zone.serial = static_cast<std::uint32_t>(std::max<long long>(domain.updated_on, 1));
    zone.minimum = ttl_of(domain.ttl, 600);
    // The apex exists even without records, which also guarantees that the search for a wildcard
    // in resolve comes to an end.
    zone.names.insert("");
    for (const StoredRecord &stored : domain.records) {
        const Record &record = *stored;
        if (!record.enabled || record.line != served_line)
            continue;
        const std::string owner = record.name == "@" ? "" : record.name;
        // Adds the owner and each name above it: "a.b.c" adds "a.b.c", "b.c" and "c". A name
        // already present had its own parents added at that time, so the walk can stop there.
        for (std::string name = owner; !name.empty();) {
            if (!zone.names.insert(name).second)
                break;
            const std::size_t dot = name.find('.');
            name = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        }
        DnsAnswerer::Served served;
        served.type = served_type(record.type);
        if (served.type == 0)
            continue; // the name is there, with nothing the sandbox answers
        served.ttl = ttl_of(record.ttl, zone.minimum);
        served.value = record.value;
        if (served.type == LDNS_RR_TYPE_MX)
            served.preference = static_cast<std::uint16_t>(parse_whole_number(record.mx).value_or(0));
        if (is_name_type(served.type)) {
            // A value that does not convert leaves its record out, though the owner stays in names
            // and is answered as having no data.
            const auto target = a_label_name(record.value);
            if (!target)
                continue;
            served.value = *target;
            // The first convertible NS record at the apex becomes the primary server named in the
            // SOA.
            if (owner.empty() && served.type == LDNS_RR_TYPE_NS && zone.primary.empty())
                zone.primary = *target;
        }
        zone.nodes[owner].push_back(std::move(served));
    }
    if (zone.primary.empty())
        zone.primary = "ns1.vexora.example";
    return zone;
}

// The outcome of one query before it becomes bytes. authority carries either the SOA of a negative
// answer or the NS records of a referral, and rcode may be wider than the header's four bits.
struct Reply {
    std::uint8_t rcode = LDNS_RCODE_NOERROR;
    bool authoritative = false;
    std::vector<Rr> answer, authority, additional;
};

// Fills a reply for a name inside the zone: RFC 1034's algorithm with delegations, CNAME chains
// inside the zone, and wildcards.
class Lookup {
public:
    Lookup(const DnsAnswerer::Zone &zone, std::uint16_t type, Reply &reply)
        : m_zone(zone), m_type(type), m_reply(reply) {}

    // inside is the asked name's labels without the apex, owner the name the records are written
    // under, and chain the number of CNAMEs followed so far.
    void resolve(const std::vector<std::string> &inside, const ldns_rdf *owner, int chain);

private:
    std::string absolute(const std::string &relative) const {
        return relative.empty() ? m_zone.apex : relative + "." + m_zone.apex;
    }
    void refer(const std::string &cut, const std::vector<DnsAnswerer::Served> &records);
    void answer_node(const std::vector<DnsAnswerer::Served> *records, bool at_apex, const ldns_rdf *owner, int chain);
    // Serves both negative cases, a missing type and a missing name: the SOA in the authority
    // section is what lets a resolver cache them.
    void no_data() { m_reply.authority.push_back(soa_rr(m_zone)); }
    // Clones the owner because the record will own its copy, so one name can head several records.
    // A value that makes no record is left out without a trace in the reply.
    void push(std::vector<Rr> &section, const ldns_rdf *owner, const DnsAnswerer::Served &served) {
        if (Rr rr = served_rr(ldns_rdf_clone(owner), served))
            section.push_back(std::move(rr));
    }

    // Both references must outlive the lookup; answer creates and uses it within one expression.
    const DnsAnswerer::Zone &m_zone;
    std::uint16_t m_type;
    Reply &m_reply;
};

void Lookup::resolve(const std::vector<std::string> &inside, const ldns_rdf *owner, int chain) {
    const std::size_t count = inside.size();
    // A delegation on the way down answers with a referral; the DS of the cut itself is the
    // parent's to answer.
    for (std::size_t from = count; from-- > 0;) {
        const std::string cut = join(inside, from, count);
        const auto node = m_zone.nodes.find(cut);
        if (node == m_zone.nodes.end() || (from == 0 && m_type == type_ds))
            continue;
        if (std::any_of(node->second.begin(), node->second.end(),
                        [](const DnsAnswerer::Served &served) { return served.type == LDNS_RR_TYPE_NS; }))
            return refer(cut, node->second);
    }
    const std::string name = join(inside, 0, count);
    const auto node = m_zone.nodes.find(name);
    if (node != m_zone.nodes.end())
        return answer_node(&node->second, name.empty(), owner, chain);
    // A name that exists just because something lies below it, or whose records are not served,
    // has no data. It must be caught before the wildcard search, since a wildcard does not cover
    // existing names.
    if (m_zone.names.count(name))
        return answer_node(nullptr, false, owner, chain);
    // The closest name that exists above it may hold a wildcard.
    std::string encloser;
    // Drops labels from the left until a name exists; at from equal to count the name is the apex,
    // which is in names. With "a.b" in the zone, a query for "x.y.b" stops at "b", so "*.b" is
    // tried and "*" is not.
    for (std::size_t from = 1; from <= count; ++from)
        if (m_zone.names.count(encloser = join(inside, from, count)))
            break;
    const auto wildcard = m_zone.nodes.find(encloser.empty() ? "*" : "*." + encloser);
    if (wildcard != m_zone.nodes.end())
        return answer_node(&wildcard->second, false, owner, chain);
    m_reply.rcode = LDNS_RCODE_NXDOMAIN;
    no_data();
}

void Lookup::refer(const std::string &cut, const std::vector<DnsAnswerer::Served> &records) {
    // Data below a cut belongs to the delegated servers, so this takes back the authority that
    // answer set before the lookup.
    m_reply.authoritative = false;
    const std::unique_ptr<ldns_rdf, decltype(&ldns_rdf_deep_free)> owner(dname(absolute(cut)), ldns_rdf_deep_free);
    const std::string below = absolute(cut);
    for (const DnsAnswerer::Served &served : records) {
        if (served.type != LDNS_RR_TYPE_NS)
            continue;
        push(m_reply.authority, owner.get(), served);
        // Glue: the addresses of name servers inside the delegated part.
        if (!is_in(served.value, below))
            continue;
        // Removes the apex and the dot before it: "ns1.sub.example.com" in "example.com" has 19 -
        // 11 - 1 = 7 characters left, "ns1.sub". The value lies below a cut of this zone, so it is
        // longer than the apex and the subtraction cannot wrap.
        const std::string relative = served.value.substr(0, served.value.size() - m_zone.apex.size() - 1);
        const auto node = m_zone.nodes.find(relative);
        if (node == m_zone.nodes.end())
            continue;
        const std::unique_ptr<ldns_rdf, decltype(&ldns_rdf_deep_free)> host(dname(served.value), ldns_rdf_deep_free);
        for (const DnsAnswerer::Served &address : node->second)
            if (address.type == LDNS_RR_TYPE_A || address.type == LDNS_RR_TYPE_AAAA)
                push(m_reply.additional, host.get(), address);
    }
}

void Lookup::answer_node(const std::vector<DnsAnswerer::Served> *records, bool at_apex, const ldns_rdf *owner,
                         int chain) {
    // A chain may already have put CNAMEs into the answer, so whether this node added anything
    // shows in the growth of the section, not in its being empty.
    const std::size_t before = m_reply.answer.size();
    // A query for CNAME or for any type wants the CNAME itself and falls through to the plain
    // match below; for other types it is followed.
    if (records && m_type != LDNS_RR_TYPE_CNAME && m_type != type_any)
        for (const DnsAnswerer::Served &served : *records)
            if (served.type == LDNS_RR_TYPE_CNAME) {
                push(m_reply.answer, owner, served);
                // The CNAME is already in the reply when the walk stops, so the asker can carry on
                // from its target. Counting starts at 0, so a loop ends after nine CNAMEs, those
                // at chain 0 to 8.
                if (chain >= max_chain || !is_in(served.value, m_zone.apex))
                    return;
                const std::vector<std::string> labels = split(served.value);
                const std::vector<std::string> inside(labels.begin(), labels.end() - split(m_zone.apex).size());
                const std::unique_ptr<ldns_rdf, decltype(&ldns_rdf_deep_free)> target(dname(served.value),
                                                                                      ldns_rdf_deep_free);
                return resolve(inside, target.get(), chain + 1);
            }
    if (at_apex && (m_type == LDNS_RR_TYPE_SOA || m_type == type_any))
        m_reply.answer.push_back(soa_rr(m_zone));
    if (records)
        for (const DnsAnswerer::Served &served : *records)
            if (served.type == m_type || m_type == type_any)
                push(m_reply.answer, owner, served);
    // Reached with nothing added when the node lacks the asked type or records is null; the code
    // stays NOERROR because the name exists.
    if (m_reply.answer.size() == before)
        no_data();
}

// The reply's bytes: the header and question of the query, the EDNS the asker understands, and
// the sections unless they are left out for truncation.
std::string serialise(const ldns_pkt *query, const Reply &reply, bool truncated) {
    Packet packet(ldns_pkt_new());
    ldns_pkt_set_id(packet.get(), ldns_pkt_id(query));
    ldns_pkt_set_qr(packet.get(), true);
    ldns_pkt_set_opcode(packet.get(), ldns_pkt_get_opcode(query));
    ldns_pkt_set_rd(packet.get(), ldns_pkt_rd(query));
    ldns_pkt_set_cd(packet.get(), ldns_pkt_cd(query));
    ldns_pkt_set_aa(packet.get(), reply.authoritative);
    ldns_pkt_set_tc(packet.get(), truncated);
    // The low four bits go here and the rest into the extended code below: 16 becomes 0 in the
    // header and 1 in EDNS.
    ldns_pkt_set_rcode(packet.get(), reply.rcode & 0x0F);
    // The packet frees what is pushed into it, so the question and the records are cloned; the
    // query and the Reply keep their own.
    if (ldns_pkt_qdcount(query) == 1)
        ldns_pkt_push_rr(packet.get(), LDNS_SECTION_QUESTION,
                         ldns_rr_clone(ldns_rr_list_rr(ldns_pkt_question(query), 0)));
    if (ldns_pkt_edns(query)) {
        ldns_pkt_set_edns_udp_size(packet.get(), max_udp_reply);
        ldns_pkt_set_edns_extended_rcode(packet.get(), static_cast<std::uint8_t>(reply.rcode >> 4));
    }
    if (!truncated) {
        const std::pair<const std::vector<Rr> *, ldns_pkt_section> sections[] = {
            {&reply.answer, LDNS_SECTION_ANSWER},
            {&reply.authority, LDNS_SECTION_AUTHORITY},
            {&reply.additional, LDNS_SECTION_ADDITIONAL}};
        for (const auto &[records, section] : sections)
            for (const Rr &rr : *records)
                ldns_pkt_push_rr(packet.get(), section, ldns_rr_clone(rr.get()));
    }
    std::uint8_t *wire = nullptr;
    std::size_t size = 0;
    // An empty string reports the failure, and answer then sends nothing.
    if (ldns_pkt2wire(&wire, packet.get(), &size) != LDNS_STATUS_OK)
        return {};
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> owned(wire, std::free);
    return std::string(reinterpret_cast<const char *>(wire), size);
}

// ldns moves every OPT record of the additional section into the packet's EDNS fields, the last
// one winning, and counts only what is left: the header's own count tells how many there were.
std::size_t opt_records(std::string_view query, const ldns_pkt *packet) {
    // The last two header bytes, high byte first, hold the count of additional records as sent.
    const std::size_t announced =
        static_cast<std::size_t>(static_cast<unsigned char>(query[10]) << 8 | static_cast<unsigned char>(query[11]));
    // ldns also takes a TSIG record out of the section, so it is added back or it would pass for
    // an OPT. A header that announces 3 with 1 record left and a TSIG gives 3 - 2 = 1 OPT.
    const std::size_t kept = ldns_pkt_arcount(packet) + (ldns_pkt_tsig(packet) ? 1 : 0);
    return announced > kept ? announced - kept : 0;
}

// For bytes ldns cannot read: the header alone, with FORMERR.
std::string format_error(std::string_view query) {
    // Needs a whole 12-byte header, which answer checks before it calls this.
    std::string reply(query.substr(0, 12));
    // With opcode 5 and RD set the byte is 0x29; the mask leaves 0x28 and the reply bit makes it
    // 0xA8.
    reply[2] = static_cast<char>((reply[2] & 0x78) | 0x80); // QR, the opcode kept; AA, TC, RD off
    reply[3] = static_cast<char>(LDNS_RCODE_FORMERR);
    // Clears the four section counts, because no question or record follows the header.
    for (std::size_t i = 4; i < 12; ++i)
        reply[i] = 0;
    return reply;
}

} // namespace

// Rebuilds the map from served apex to domain id and drops what was kept for domains that are
// gone. A paused domain loses its apex but keeps its built zone for when it is enabled again.
void DnsAnswerer::refresh_apexes(const Zones &zones) {
    m_apexes.clear();
    for (const auto &[id, domain] : zones.domains) {
        // A paused domain is not served: its names are refused as any name outside the zones.
        if (domain.status != "enable")
            continue;
        auto known = m_a_labels.find(id);
        // The converted name is kept by domain id so that conversion is not repeated at each
        // refresh; a name that does not convert is kept as empty and gets no apex.
        if (known == m_a_labels.end())
            known = m_a_labels.emplace(id, a_label_name(domain.name).value_or("")).first;
        if (!known->second.empty())
            m_apexes.emplace(known->second, id); // two names of one zone: the older domain serves it
    }
    for (auto it = m_zones.begin(); it != m_zones.end();)
        it = zones.domains.count(it->first) ? std::next(it) : m_zones.erase(it);
    for (auto it = m_a_labels.begin(); it != m_a_labels.end();)
        it = zones.domains.count(it->first) ? std::next(it) : m_a_labels.erase(it);
    m_seen_revision = zones.revision;
}

std::optional<std::string> DnsAnswerer::answer(std::string_view query, DnsTransport transport) {
    // Without a full header there is no id to answer to, and replying to a message that is itself
    // a reply could set two servers answering each other without end.
    if (query.size() < 12 || (static_cast<unsigned char>(query[2]) & 0x80))
        return std::nullopt;
    ldns_pkt *parsed = nullptr;
    if (ldns_wire2pkt(&parsed, reinterpret_cast<const std::uint8_t *>(query.data()), query.size()) != LDNS_STATUS_OK)
        return format_error(query);
    const Packet packet(parsed);

    Reply reply;
    const ldns_rr *question =
        ldns_pkt_qdcount(packet.get()) == 1 ? ldns_rr_list_rr(ldns_pkt_question(packet.get()), 0) : nullptr;
    const std::uint16_t type = question ? ldns_rr_get_type(question) : 0;
    // The order of these tests decides which code wins. EDNS comes first, as it governs how the
    // rest is read, and the opcode comes before the question, so an unsupported opcode gets
    // NOTIMPL even with no question. The test for a missing question must precede the class test,
    // which reads it.
    if (opt_records(query, packet.get()) > 1)
        reply.rcode = LDNS_RCODE_FORMERR; // RFC 6891, 6.1.1
    else if (ldns_pkt_edns(packet.get()) && ldns_pkt_edns_version(packet.get()) > 0)
        reply.rcode = rcode_badvers;
    else if (ldns_pkt_get_opcode(packet.get()) == LDNS_PACKET_UPDATE)
        reply.rcode = LDNS_RCODE_REFUSED; // the zones change through the API only
    else if (ldns_pkt_get_opcode(packet.get()) != LDNS_PACKET_QUERY)
        reply.rcode = LDNS_RCODE_NOTIMPL;
    else if (!question || type == LDNS_RR_TYPE_OPT || type == LDNS_RR_TYPE_TSIG || type == LDNS_RR_TYPE_TKEY)
        reply.rcode = LDNS_RCODE_FORMERR;
    else if (type == type_mailb || type == type_maila)
        reply.rcode = LDNS_RCODE_NOTIMPL;
    else if (ldns_rr_get_class(question) != LDNS_RR_CLASS_IN || type == type_axfr || type == type_ixfr)
        reply.rcode = LDNS_RCODE_REFUSED; // no other class, and no zone transfers
    else {
        const std::vector<std::string> labels = labels_of(ldns_rr_owner(question));
        std::size_t inside = 0;
        Zone *zone = nullptr;
        std::optional<Domain> changed;
        // The zone pointer leads into the answerer's own store and stays usable after inspect
        // returns; the domain itself is copied out through changed.
        m_service.inspect([&](const Zones &zones) { zone = find_zone(zones, labels, inside, changed); });
        // build_zone also records the domain's revision, so later queries use this table until the
        // domain changes again.
        if (zone && changed)
            *zone = build_zone(*changed, zone->apex);
        if (!zone) {
            reply.rcode = LDNS_RCODE_REFUSED;
        } else {
            reply.authoritative = true;
            Lookup(*zone, type, reply)
                .resolve(std::vector<std::string>(labels.begin(), labels.begin() + static_cast<long>(inside)),
                         ldns_rr_owner(question), 0);
        }
    }

    // The TCP limit is the most that the two-byte length before a message can express. Over UDP
    // the asker's announced size is held between 512 and max_udp_reply, and without EDNS it is
    // 512; an announced 100 thus counts as 512.
    std::size_t limit = 65535;
    if (transport == DnsTransport::udp)
        limit = ldns_pkt_edns(packet.get())
                    ? std::clamp<std::size_t>(ldns_pkt_edns_udp_size(packet.get()), 512, max_udp_reply)
                    : 512;
    std::string wire = serialise(packet.get(), reply, false);
    if (wire.size() > limit)
        wire = serialise(packet.get(), reply, true);
    if (wire.empty())
        return std::nullopt;
    return wire;
}

DnsAnswerer::Zone *DnsAnswerer::find_zone(const Zones &zones, const std::vector<std::string> &labels,
                                          std::size_t &inside, std::optional<Domain> &changed) {
    if (zones.revision != m_seen_revision)
        refresh_apexes(zones);
    // Tries the longest name first, so the most specific zone wins: with both "example.com" and
    // "sub.example.com" served, "a.sub.example.com" goes to the latter with inside = 1. The root
    // name has no labels, finds no zone and is refused.
    for (std::size_t from = 0; from < labels.size(); ++from) {
        const auto apex = m_apexes.find(join(labels, from, labels.size()));
        if (apex == m_apexes.end())
            continue;
        const Domain &domain = zones.domains.at(apex->second);
        Zone &zone = m_zones[apex->second];
        zone.apex = apex->first;
        // Taken again after a change only, and cheaply: the records are shared, not copied. The
        // served copy is built from them once the lock is given back.
        if (zone.revision != domain.revision)
            changed = domain;
        inside = from;
        return &zone;
    }
    return nullptr;
}

} // namespace vexora::sandbox
