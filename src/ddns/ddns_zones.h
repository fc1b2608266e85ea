#pragma once
// The account's zones as vexora-ddns serves them: the domain list and each zone's records, fetched
// through the service and kept a few seconds, so that a burst of queries costs one list; a synthetic
// SOA whose serial follows the content.

#include "api/row_table.h"
#include "ddns/ddns_message.h"

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexora::ddns {

struct RrListFree {
    void operator()(ldns_rr_list *list) const { ldns_rr_list_deep_free(list); }
};
using RrList = std::unique_ptr<ldns_rr_list, RrListFree>;

struct AccountZone {
    std::string id;
    std::string name; // as the service lists it
    std::string apex; // comparable: A-label form, lower case, no final dot
};

struct ZoneContent {
    RowTable rows;      // the service's list, every line and status
    std::string serial; // the SOA's
    RrList soa;         // one record
    RrList records;     // what name servers serve: the enabled records of the line 默认
    std::time_t fetched = 0;
};

// A zone's serial, kept in a file so it never goes back: a new one whenever the content's digest
// differs from the one it was given for, never less than the last (RFC 1982 order).
class SerialBook {
public:
    explicit SerialBook(std::string path) : m_path(std::move(path)) {}
    std::string serial_for(const std::string &zone, const std::string &digest, std::time_t now);

private:
    void load();
    void save() const;
    struct Kept {
        std::string digest;
        uint32_t serial = 0;
    };
    std::string m_path;
    bool m_loaded = false;
    std::map<std::string, Kept> m_zones;
};

class Account {
public:
    // The credentials as read at start: a refused list clears the client state's, and a server
    // runs on after a passing failure.
    Account(std::string account, std::string password, std::string serial_path);
    ~Account();
    Account(const Account &) = delete;
    Account &operator=(const Account &) = delete;

    // The account's zones, listed again when older than keep_seconds; nullptr with error.
    const std::vector<AccountZone> *zones(std::time_t now, std::string &error);
    // The zone that is the longest suffix of name (comparable form); nullptr for none.
    const AccountZone *zone_of(std::string_view name, std::time_t now, std::string &error);
    // The zone's records: fresh (listed now) when asked, else listed again when older than
    // keep_seconds; nullptr with error.
    const ZoneContent *content(const AccountZone &zone, std::time_t now, bool fresh, std::string &error);
    // The zone's records are listed again next time: an update changed them.
    void forget(const AccountZone &zone) { m_contents.erase(zone.id); }
    // The account as given, for the journal's entries.
    const std::string &account_name() const { return m_account; }
    // Puts the credentials back where a refused or unanswered list cleared them.
    void restore_credentials();
    // Lists every request (a test's count, the benchmark's).
    int lists_made() const { return m_lists; }

    static constexpr std::time_t keep_seconds = 5;

private:
    std::string m_account, m_password;
    SerialBook m_serials;
    std::vector<AccountZone> m_zones;
    std::time_t m_zones_fetched = 0;
    bool m_have_zones = false;
    std::map<std::string, std::unique_ptr<ZoneContent>> m_contents;
    int m_lists = 0;
};

// The zone's records as ldns holds them, made from the zone file the engine exports (a synthetic
// SOA first); false when ldns could not read it back.
bool served_records(const AccountZone &zone, const RowTable &rows, std::string_view serial, ZoneContent &content);

} // namespace vexora::ddns
