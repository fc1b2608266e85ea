#pragma once
// A zone file read by ldns into the records the service can hold, with what it cannot. ldns rather
// than Knot's scanner: it builds for Windows from Debian's source with the rest of the programs, and
// the sandbox answers DNS with it; what it reads otherwise than BIND and Knot (the class before the
// TTL, a record without TTL, unknown directives, NUL bytes) is mended or refused here.

#include <string>
#include <string_view>
#include <vector>

struct ldns_struct_rr;

namespace vexora::zone {

// One record as the service would take it.
struct ZoneRecord {
    std::string host;  // relative to the zone, "@" for the apex; labels in A-label form
    std::string type;  // A, AAAA, CNAME, MX, NS, TXT, or URL from a structured comment
    std::string value; // address; absolute name with its final dot; TXT data as bytes
    std::string mx = "0";
    std::string ttl;
    std::string line;
    bool enabled = true;
    int file_line = 0;
};

struct SkippedRecord {
    int file_line = 0;
    std::string record; // as ldns prints it
    std::string reason;
};

// What stops a file from being planned, at its line (0: the file as a whole).
struct LineError {
    int file_line = 0;
    std::string reason;
};

struct ZoneRead {
    std::vector<ZoneRecord> records;
    std::vector<SkippedRecord> skipped;
    std::vector<LineError> errors; // while any, records and skipped are empty
};

// Reads zone-file text whose names are relative to origin (the domain, any form) unless an
// $ORIGIN says otherwise. Records outside the zone, of a class other than IN or of a type the
// service does not hold are skipped; $INCLUDE is refused, as it would read other files.
ZoneRead read_zone(std::string_view text, std::string_view origin);

// The same for the file of that name (UTF-8); a file that cannot be read is one error at line 0.
ZoneRead read_zone_file(std::string_view path, std::string_view origin);

// One record as ldns holds it, as the service would take it, with origin the zone's name (any form):
// empty, or why the service cannot hold it.
std::string zone_record_of(const ldns_struct_rr *rr, std::string_view origin, ZoneRecord &record);

// An IPv6 address in the one text ldns prints for it; any other text as it stands.
std::string canonical_ipv6(const std::string &value);

} // namespace vexora::zone
