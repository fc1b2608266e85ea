#pragma once
// The records of a domain as a zone file that name servers load, and that plan and apply read back.

#include "api/row_table.h"
#include "zone/zone_reason.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace vexora::zone {

// What a name server cannot hold (a disabled record, one that answers one line only, a URL
// forwarding) is written as a structured comment: the marker, its attributes, " : " and the
// record's zone-file line, which the import reads back.
inline constexpr std::string_view structured_comment = ";vexora";
inline constexpr std::string_view attribute_disabled = "disabled";
inline constexpr std::string_view attribute_line = "line=";
inline constexpr std::string_view attribute_url = "type=URL"; // the data is written as TXT
inline constexpr std::string_view attributes_end = " : ";

// The types whose data is a host name: absolute in a zone file (without the final dot it would be
// read relative to $ORIGIN), and compared as names.
bool names_a_host(std::string_view type);

// The zone's own name as the service lists it (no host) or as a zone file writes it.
bool is_apex(std::string_view host);

struct ZoneExport {
    std::string text;
    bool has_apex_ns = false; // without one no name server loads the zone
    // Records of one name and type the file serves with different TTLs (mixed_ttls).
    std::vector<LineWarning> warnings;
};

// "$ORIGIN" in A-label form, a synthetic SOA (the service lists none) and one line per row of the
// record list, in the list's order. serial is the SOA's serial, e.g. "2026122201".
ZoneExport zone_file(const std::string &domain_name, const RowTable &records, std::string_view serial);

// The zone-file text of a character-string: quoted, with '"' and '\' escaped and every byte outside
// printable ASCII as \DDD (name servers refuse raw UTF-8 there); longer data in 255-byte strings.
std::string quoted_strings(std::string_view value);

// The SOA serial of an export made at that time: seconds since 1970 plus 2^31, modulo 2^32. It
// grows with every second in RFC 1982's order, and until 2034 it also follows every YYYYMMDDnn
// serial that earlier exports wrote, so a secondary that loaded one of those loads the next.
std::string serial_at(std::time_t time);
std::string serial_now();

// The time now in UTC, in strftime's format.
std::string utc_now(const char *format);

} // namespace vexora::zone
