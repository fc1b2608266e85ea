#pragma once
// The records of a domain as a BIND zone file, a copy a user can keep before a change.

#include "api/row_table.h"

#include <string>

namespace vexora::cli {

// "$ORIGIN name." and one "host TTL IN TYPE [priority] value" line per row of the record list,
// in the list's order. Records that would not serve as written (disabled, answering one line
// only, URL forwarding) are kept as comments that say why.
std::string zone_file(const std::string &domain_name, const RowTable &records);

} // namespace vexora::cli
