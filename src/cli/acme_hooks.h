#pragma once
// The two certbot manual hooks of a DNS-01 challenge.

#include "cli/exit_status.h"

#include <optional>
#include <string>

namespace vexora::cli {

// The longest time acme-auth waits for the service to list the new record.
inline constexpr int acme_wait_limit_seconds = 60;

// CERTBOT_DOMAIN and CERTBOT_VALIDATION: adds the TXT record "_acme-challenge[.labels]" to the
// matching domain (line "默认", TTL 600), or finds it there already, and waits until Record.List
// shows it and then until every name server of the zone answers it (VEXORA_DNS_SERVERS, else the
// zone's NS records), at most VEXORA_ACME_WAIT_SECONDS (default and ceiling 60) in all. With
// record_name, the record is that full name itself, under the domain that is its longest suffix.
int acme_auth(const Streams &io, const std::optional<std::string> &record_name = std::nullopt);

// Removes every TXT record of that host whose value is CERTBOT_VALIDATION.
int acme_cleanup(const Streams &io, const std::optional<std::string> &record_name = std::nullopt);

} // namespace vexora::cli
