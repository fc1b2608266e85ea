#pragma once
// A zone file read by ldns into the records the service can hold, with what it cannot. ldns rather
// than Knot's scanner: it builds for Windows from Debian's source with the rest of the programs, and
// the sandbox answers DNS with it; what it reads otherwise than BIND and Knot (the class before the
// TTL, a record without TTL, unknown directives, NUL bytes) is mended or refused here.

#include "zone/zone_reason.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ldns_struct_rr;

namespace vexora::zone {

struct StreamClose {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using TextStream = std::unique_ptr<std::FILE, StreamClose>;

// ldns reads a stream: the text, which must outlive it, opened as one (null when it cannot be).
TextStream text_stream(std::string &text);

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
    Reason reason;
};

// Everything a zone file says: its records, what is skipped, and every line that name servers or
// the service would refuse (the records of the other lines are kept, so that the plan adds what
// the service refuses to the same list: the user mends the file once).
struct ZoneRead {
    std::vector<ZoneRecord> records;
    std::vector<SkippedRecord> skipped;
    std::vector<LineError> errors;
    std::vector<LineWarning> warnings;
};

// Reads zone-file text whose names are relative to origin (the domain, any form) unless an
// $ORIGIN says otherwise. Records outside the zone, of a class other than IN or of a type the
// service does not hold are skipped; $INCLUDE is refused, as it would read other files.
ZoneRead read_zone(std::string_view text, std::string_view origin);

// The zone's name that the text's first $ORIGIN gives, before any record and absolute (without its
// final dot); empty when it gives none.
std::string file_origin(std::string_view text);

// The same for the file of that name (UTF-8); a file that cannot be read is one error at line 0.
ZoneRead read_zone_file(std::string_view path, std::string_view origin);

// One record as ldns holds it, as the service would take it, with origin the zone's name (any form):
// empty, or why the service cannot hold it.
std::string zone_record_of(const ldns_struct_rr *rr, std::string_view origin, ZoneRecord &record);

// An IPv6 address in the one text ldns prints for it; any other text as it stands.
std::string canonical_ipv6(const std::string &value);

} // namespace vexora::zone
