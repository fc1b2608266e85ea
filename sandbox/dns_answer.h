#pragma once
// The sandbox's name server, one query at a time: authoritative for every zone of its accounts that
// is not paused, from the same state the API changes. It serves the SOA (made here), and every
// enabled A, AAAA, CNAME, MX, NS and TXT record on the line "默认" (the other lines are what the
// service answers askers of other networks); names in A-label form. Packets are read and written
// by ldns.

#include "service.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vexora::sandbox {

enum class DnsTransport { udp, tcp };

// The SOA the sandbox gives every zone (the serial is the zone's last change).
inline constexpr const char *soa_mailbox = "hostmaster.vexora.example";
inline constexpr std::uint32_t soa_refresh = 3600, soa_retry = 600, soa_expire = 1209600;
// The largest UDP reply, whatever a query's EDNS offers: no fragments on any path.
inline constexpr std::size_t max_udp_reply = 1232;

class DnsAnswerer {
public:
    explicit DnsAnswerer(Service &service) : m_service(service) {}

    // The reply to one query's bytes (without TCP's length prefix); nothing when none is due
    // (fewer bytes than a header, or a reply rather than a query). Over UDP a reply larger than
    // the asker takes comes truncated, for it to ask again over TCP.
    std::optional<std::string> answer(std::string_view query, DnsTransport transport);

    // What one zone serves, copied out of the service's state when it changed.
    struct Served {
        std::uint16_t type = 0;
        std::uint32_t ttl = 0;
        std::uint16_t preference = 0; // MX
        std::string value;            // an address, a text, or a target name in A-label form
    };
    struct Zone {
        std::uint64_t revision = 0;
        std::string apex; // A-label form, no final dot
        std::uint32_t serial = 0, minimum = 600;
        std::string primary; // the first name server at the apex
        // By owner relative to the apex ("" for the apex itself).
        std::unordered_map<std::string, std::vector<Served>> nodes;
        // Every owner and every name between it and the apex, so that an empty name is told
        // from one that does not exist.
        std::unordered_set<std::string> names;
    };

private:
    // Under the service's lock: the zone the name falls in (labels from the left, lower case) and
    // the count of its labels under the apex; nothing when it is outside every served zone. When
    // the domain changed since the zone's copy was made, the domain as it is now comes in changed.
    Zone *find_zone(const Zones &zones, const std::vector<std::string> &labels, std::size_t &inside,
                    std::optional<Domain> &changed);
    void refresh_apexes(const Zones &zones);

    Service &m_service;
    std::uint64_t m_seen_revision = ~std::uint64_t{0};
    std::map<std::uint64_t, std::string> m_a_labels; // domain id -> its apex; "" when it has none
    std::map<std::string, std::uint64_t> m_apexes;   // apex -> the domain served there
    std::map<std::uint64_t, Zone> m_zones;           // domain id -> its served copy
};

} // namespace vexora::sandbox
