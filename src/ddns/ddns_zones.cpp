/*
 * Answers lookups from short-lived copies of the service's lists and turns a zone's rows into ldns
 * records under a synthetic SOA. A name leads to its zone through the domain list, and the zone to
 * its content, listed again once stale or when a fresh list is asked for. New content is exported
 * twice: once to take a digest, which settles the serial, and once with that serial in place for
 * ldns to parse. The pointers handed out reach into the Account's own storage, so a later listing
 * can invalidate them.
 */
#include "ddns/ddns_zones.h"

#include "api/client_state.h"
#include "api/list_domains.h"
#include "api/list_records.h"
#include "zone/international_name.h"
#include "zone/zone_export.h"
#include "zone/zone_import.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vexora::ddns {
namespace {

// The cells of a domain-list row, as list_domains fills them.
constexpr int domain_id_cell = 0, domain_name_cell = 1;

// Xors in each byte, then multiplies modulo 2^64. Digests are kept in the serial file, so changing
// this arithmetic would give every zone a new serial.
std::string digest_of(std::string_view text) {
    uint64_t hash = 1469598103934665603ull;
    for (const char c : text) {
        // Without the cast a byte above 127 could sign-extend and flip the upper bits as well.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

} // namespace

// Sets the flag first, so a missing file counts as an empty book and is not tried again. Reading
// stops at the first malformed entry; those before it stand.
void SerialBook::load() {
    m_loaded = true;
    std::ifstream in(m_path);
    std::string zone, digest;
    unsigned long serial = 0;
    while (in >> zone >> digest >> serial)
        m_zones[zone] = {digest, static_cast<uint32_t>(serial)};
}

void SerialBook::save() const {
    if (m_path.empty())
        return;
    // Errors are collected but not acted on: when a save fails, the serials in memory still hold
    // for this run.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(m_path).parent_path(), ignored);
    // Whole or not at all: a torn file would send a serial back.
    const std::string temporary = m_path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto &[zone, kept] : m_zones)
            out << zone << ' ' << kept.digest << ' ' << kept.serial << '\n';
        if (!out)
            return;
    }
    std::filesystem::rename(temporary, m_path, ignored);
}

// An unchanged digest returns the kept serial without touching the file. Otherwise the clock
// proposes one: with 105 kept and 100 proposed, the signed difference is -5, so 106 is given.
// After 4294967295 the sum wraps to 0, which still counts as ahead.
std::string SerialBook::serial_for(const std::string &zone, const std::string &digest, std::time_t now) {
    if (!m_loaded)
        load();
    const auto kept = m_zones.find(zone);
    if (kept != m_zones.end() && kept->second.digest == digest)
        return std::to_string(kept->second.serial);
    uint32_t serial = static_cast<uint32_t>(std::stoul(zone::serial_at(now)));
    // Ahead of the last in RFC 1982's order, even when the clock went back.
    if (kept != m_zones.end() && static_cast<int32_t>(serial - kept->second.serial) <= 0)
        serial = kept->second.serial + 1;
    m_zones[zone] = {digest, serial};
    save();
    return std::to_string(serial);
}

Account::Account(std::string account, std::string password, std::string serial_path)
    : m_account(std::move(account)), m_password(std::move(password)), m_serials(std::move(serial_path)) {}

Account::~Account() {
    wipe(m_password);
}

void Account::restore_credentials() {
    if (client_state().account.empty() || client_state().password.empty())
        client_state().set_credentials(m_account, m_password);
}

const std::vector<AccountZone> *Account::zones(std::time_t now, std::string &error) {
    // A list fetched at 100 serves until 104 and is fetched again at 105, or at 99 if the clock
    // went back.
    if (m_have_zones && now - m_zones_fetched < keep_seconds && now >= m_zones_fetched)
        return &m_zones;
    restore_credentials();
    RowTable rows;
    ++m_lists;
    const DomainListResult listed = fetch_domain_list(rows);
    if (listed.outcome != DomainListOutcome::listed) {
        error = listed.outcome == DomainListOutcome::refused ? "the domain list was refused: " + listed.message
                                                             : "the domain list got no reply";
        return nullptr;
    }
    // Refilling invalidates every AccountZone pointer given out before, including those from
    // zone_of.
    m_zones.clear();
    for (int r = 0; r < rows.row_count(); ++r)
        m_zones.push_back({rows.cell(r, domain_id_cell), rows.cell(r, domain_name_cell),
                           zone::comparable_name(rows.cell(r, domain_name_cell))});
    m_zones_fetched = now;
    m_have_zones = true;
    return &m_zones;
}

// With zones example.com and b.example.com, a.b.example.com gets the latter, whatever their order.
// A null result sets error only when the list failed; for a name in no zone, error is left as it
// was.
const AccountZone *Account::zone_of(std::string_view name, std::time_t now, std::string &error) {
    const std::vector<AccountZone> *all = zones(now, error);
    if (!all)
        return nullptr;
    const AccountZone *found = nullptr;
    for (const AccountZone &zone : *all)
        if ((!found || zone.apex.size() > found->apex.size()) && zone::name_within(name, zone.apex))
            found = &zone;
    return found;
}

const ZoneContent *Account::content(const AccountZone &zone, std::time_t now, bool fresh, std::string &error) {
    // A reference into the map, so the resets below drop the older content too: after a failure
    // nothing stale is served.
    std::unique_ptr<ZoneContent> &kept = m_contents[zone.id];
    if (kept && !fresh && now - kept->fetched < keep_seconds && now >= kept->fetched)
        return kept.get();
    restore_credentials();
    auto content = std::make_unique<ZoneContent>();
    ++m_lists;
    if (!list_records(zone.id, content->rows)) {
        error = "the record list of " + zone.apex + " failed";
        kept.reset();
        return nullptr;
    }
    // The fixed serial keeps the digest a matter of the records alone; the real one would change
    // the digest with each new serial.
    const std::string digest = digest_of(zone::zone_file(zone.name, content->rows, "0").text);
    content->serial = m_serials.serial_for(zone.apex, digest, now);
    if (!served_records(zone, content->rows, content->serial, *content)) {
        error = "the records of " + zone.apex + " could not be read back as a zone";
        kept.reset();
        return nullptr;
    }
    content->fetched = now;
    kept = std::move(content);
    return kept.get();
}

bool served_records(const AccountZone &zone, const RowTable &rows, std::string_view serial, ZoneContent &content) {
    std::string text = zone::zone_file(zone.name, rows, serial).text;
    zone::TextStream file = zone::text_stream(text);
    if (!file)
        return false;
    ldns_zone *read = nullptr;
    int line = 0;
    // 600 is the TTL for records where the text gives none.
    const ldns_status status = ldns_zone_new_frm_fp_l(&read, file.get(), nullptr, 600, LDNS_RR_CLASS_IN, &line);
    file.reset();
    if (status != LDNS_STATUS_OK || !read || !ldns_zone_soa(read)) {
        if (read)
            ldns_zone_deep_free(read);
        return false;
    }
    // ldns keeps the SOA apart from the other records. Both are cloned because the deep free below
    // destroys the originals; on failure content's lists stay untouched.
    content.soa.reset(ldns_rr_list_new());
    ldns_rr_list_push_rr(content.soa.get(), ldns_rr_clone(ldns_zone_soa(read)));
    content.records.reset(ldns_rr_list_clone(ldns_zone_rrs(read)));
    ldns_zone_deep_free(read);
    return true;
}

} // namespace vexora::ddns
