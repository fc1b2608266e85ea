/*
 * Finds the name servers to ask about a zone and asks one of them for the records of a single name
 * and type. The list comes from VEXORA_DNS_SERVERS when that is set and not empty, otherwise from
 * the zone's NS records through the system's resolver. Each server then goes to ask_name_server,
 * which sends one non-recursive query over a resolver of its own and passes the matching records
 * through the zone reader. Failures travel as text in the results, so a caller checks
 * setting_error, wanted and lookup_failure before it asks. Nothing is kept between calls.
 */
#include "cli/name_servers.h"

#include "transport/process_text.h"
#include "zone/international_name.h"
#include "zone/zone_export.h"

#include <ldns/ldns.h>

#include <cstdlib>
#include <memory>

namespace vexora::cli {
namespace {

// These deleters free an ldns object together with what it owns, so every early return below
// releases what was built so far.
struct ResolverFree {
    void operator()(ldns_resolver *r) const { ldns_resolver_deep_free(r); }
};
struct PacketFree {
    void operator()(ldns_pkt *p) const { ldns_pkt_free(p); }
};
struct RdfFree {
    void operator()(ldns_rdf *d) const { ldns_rdf_deep_free(d); }
};
struct ListFree {
    void operator()(ldns_rr_list *l) const { ldns_rr_list_deep_free(l); }
};
using Resolver = std::unique_ptr<ldns_resolver, ResolverFree>;
using Packet = std::unique_ptr<ldns_pkt, PacketFree>;
using Rdf = std::unique_ptr<ldns_rdf, RdfFree>;
using RrList = std::unique_ptr<ldns_rr_list, ListFree>;

// Copies a string that ldns allocated and frees the original, so text must be owned by the caller.
// Null gives an empty string.
std::string taken(char *text) {
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// An address of either family as ldns takes it; null when the text is none.
Rdf address_rdf(const std::string &address) {
    // A colon occurs in IPv6 text but not in IPv4, so it picks the type, and ldns then checks the
    // address itself.
    const ldns_rdf_type type = address.find(':') == std::string::npos ? LDNS_RDF_TYPE_A : LDNS_RDF_TYPE_AAAA;
    return Rdf(ldns_rdf_new_frm_str(type, address.c_str()));
}

// One entry of VEXORA_DNS_SERVERS: "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT"; false when it is none.
bool parse_server(std::string_view item, NameServer &server) {
    std::string_view host = item, port = "53";
    size_t colon = std::string_view::npos;
    if (item.starts_with('[')) {
        // After the closing bracket only the end or a colon may follow, so "[::1]53" is refused.
        const size_t close = item.find(']');
        if (close == std::string_view::npos || (close + 1 < item.size() && item[close + 1] != ':'))
            return false;
        host = item.substr(1, close - 1);
        colon = close + 1 < item.size() ? close + 1 : std::string_view::npos;
    } else if ((colon = item.find(':')) != std::string_view::npos) {
        if (item.find(':', colon + 1) != std::string_view::npos)
            return false; // an IPv6 address takes brackets
        host = item.substr(0, colon);
    }
    if (colon != std::string_view::npos)
        port = item.substr(colon + 1);
    // At most five digits, so strtoul cannot overflow and signs or spaces do not reach it; "99999"
    // gets through here and fails the range check below.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const unsigned long number = std::strtoul(std::string(port).c_str(), nullptr, 10);
    server.address = std::string(host);
    // The address is parsed only to check it: a host name such as "ns1" is refused. server.address
    // is already written by then, so server is usable only after true.
    if (host.empty() || !address_rdf(server.address) || number == 0 || number > 65535)
        return false;
    server.port = static_cast<uint16_t>(number);
    server.label = std::string(item);
    return true;
}

NameServerList servers_of_setting(const std::string &setting) {
    NameServerList list;
    if (setting == "none") {
        list.wanted = false;
        return list;
    }
    std::string_view rest = setting;
    while (list.setting_error.empty()) {
        const size_t comma = rest.find(',');
        NameServer server;
        if (parse_server(rest.substr(0, comma), server))
            list.servers.push_back(std::move(server));
        else
            list.setting_error = "VEXORA_DNS_SERVERS takes HOST:PORT,... (HOST an IPv4 address or [IPv6]), or none";
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return list;
}

// Short waits: a name server answers at once or not at all, and the callers ask again anyway.
void set_short_waits(ldns_resolver *resolver, uint8_t tries) {
    // One second per wait, with tries as the retry count: two for the system's resolver, one for a
    // name server asked directly.
    ldns_resolver_set_timeout(resolver, timeval{1, 0});
    ldns_resolver_set_retrans(resolver, 1);
    ldns_resolver_set_retry(resolver, tries);
}

// Takes two steps: the zone's NS records, then the addresses of each target. A target with two
// addresses becomes two servers under the same host name, both on the default port 53.
NameServerList servers_of_zone(std::string_view zone) {
    NameServerList list;
    ldns_resolver *made = nullptr;
    // A null file name makes ldns read the system's own resolver configuration.
    if (ldns_resolver_new_frm_file(&made, nullptr) != LDNS_STATUS_OK || !made) {
        list.lookup_failure = "the system has no resolver to ask";
        return list;
    }
    const Resolver resolver(made);
    set_short_waits(resolver.get(), 2);
    const Rdf name(ldns_dname_new_frm_str(std::string(zone).c_str()));
    if (!name) {
        list.lookup_failure = "no DNS name";
        return list;
    }
    const Packet reply(ldns_resolver_query(resolver.get(), name.get(), LDNS_RR_TYPE_NS, LDNS_RR_CLASS_IN, LDNS_RD));
    if (!reply) {
        list.lookup_failure = "the system's resolver did not answer";
        return list;
    }
    // ldns copies the matching records into this list, so it is freed apart from the reply. It can
    // be null when nothing matches, which the loop condition allows for.
    const RrList records(ldns_pkt_rr_list_by_type(reply.get(), LDNS_RR_TYPE_NS, LDNS_SECTION_ANSWER));
    for (size_t i = 0; records && i < ldns_rr_list_rr_count(records.get()); ++i) {
        const ldns_rdf *target = ldns_rr_rdf(ldns_rr_list_rr(records.get(), i), 0);
        const std::string host = zone::normalised_name(taken(ldns_rdf2str(target)));
        // A target whose lookup finds nothing adds no server and is no failure by itself, as long
        // as another target has an address.
        const RrList addresses(ldns_get_rr_list_addr_by_name(resolver.get(), target, LDNS_RR_CLASS_IN, LDNS_RD));
        for (size_t j = 0; addresses && j < ldns_rr_list_rr_count(addresses.get()); ++j) {
            NameServer server;
            server.address = taken(ldns_rdf2str(ldns_rr_rdf(ldns_rr_list_rr(addresses.get(), j), 0)));
            server.label = host + " (" + server.address + ")";
            list.servers.push_back(std::move(server));
        }
    }
    // The response code tells an unknown zone (NXDOMAIN) from one that answered without usable NS
    // records (NOERROR).
    if (list.servers.empty())
        list.lookup_failure = "the system's resolver found no NS record with an address (" +
                              taken(ldns_pkt_rcode2str(ldns_pkt_get_rcode(reply.get()))) + ")";
    return list;
}

} // namespace

// An unset or empty variable is no error, and "none" is valid too.
std::string name_server_setting_error() {
    const std::optional<std::string> setting = environment_value("VEXORA_DNS_SERVERS");
    return setting && !setting->empty() ? servers_of_setting(*setting).setting_error : std::string();
}

NameServerList zone_name_servers(std::string_view zone) {
    const std::optional<std::string> setting = environment_value("VEXORA_DNS_SERVERS");
    return setting && !setting->empty() ? servers_of_setting(*setting) : servers_of_zone(zone);
}

// An empty failure with no records means the server answered and holds nothing of that name and
// type; a set failure means the answer says nothing about the records.
ServerAnswer ask_name_server(const NameServer &server, std::string_view zone, std::string_view host,
                             std::string_view type) {
    ServerAnswer answer;
    const Resolver resolver(ldns_resolver_new());
    const Rdf address = address_rdf(server.address);
    const std::string fqdn = (zone::is_apex(host) ? "" : std::string(host) + ".") + std::string(zone) + ".";
    const Rdf name(ldns_dname_new_frm_str(fqdn.c_str()));
    const ldns_rr_type wanted = ldns_get_rr_type_by_name(std::string(type).c_str());
    // The order matters: the address is pushed only once the resolver, address and name are known
    // to exist.
    if (!resolver || !address || !name ||
        ldns_resolver_push_nameserver(resolver.get(), address.get()) != LDNS_STATUS_OK) {
        answer.failure = "cannot ask for " + fqdn;
        return answer;
    }
    ldns_resolver_set_port(resolver.get(), server.port);
    ldns_resolver_set_recursive(resolver.get(), false);
    set_short_waits(resolver.get(), 1);
    ldns_pkt *received = nullptr;
    // No flags: an authoritative server's own data, not a resolver's copy.
    const ldns_status status = ldns_resolver_send(&received, resolver.get(), name.get(), wanted, LDNS_RR_CLASS_IN, 0);
    // Takes ownership before the status is checked, so a packet is freed on the failure path as
    // well.
    const Packet reply(received);
    if (status != LDNS_STATUS_OK || !reply) {
        answer.failure = ldns_get_errorstr_by_id(status);
        return answer;
    }
    const ldns_pkt_rcode code = ldns_pkt_get_rcode(reply.get());
    // NXDOMAIN counts as an answer: the name does not exist there, so the records stay empty.
    if (code != LDNS_RCODE_NOERROR && code != LDNS_RCODE_NXDOMAIN) {
        answer.failure = "answered " + taken(ldns_pkt_rcode2str(code));
        return answer;
    }
    // The records as zone-file text, read back by the zone reader: one conversion to the service's form.
    std::string text;
    const ldns_rr_list *section = ldns_pkt_answer(reply.get());
    for (size_t i = 0; i < ldns_rr_list_rr_count(section); ++i) {
        const ldns_rr *rr = ldns_rr_list_rr(section, i);
        if (ldns_rr_get_type(rr) == wanted && ldns_dname_compare(ldns_rr_owner(rr), name.get()) == 0)
            text += taken(ldns_rr2str(rr));
    }
    answer.records = zone::read_zone(text, zone).records;
    return answer;
}

} // namespace vexora::cli
