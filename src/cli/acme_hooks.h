#pragma once
// The two certbot manual hooks of a DNS-01 challenge.

#include "cli/exit_status.h"

namespace vexora::cli {

// The longest time acme-auth waits for the service to list the new record.
inline constexpr int acme_wait_limit_seconds = 60;

// CERTBOT_DOMAIN and CERTBOT_VALIDATION: adds the TXT record "_acme-challenge[.labels]" to the
// matching domain (line "默认", TTL 600), or finds it there already, and waits until Record.List
// shows it and then until every name server of the zone answers it (VEXORA_DNS_SERVERS, else the
// zone's NS records), at most VEXORA_ACME_WAIT_SECONDS (default and ceiling 60) in all.
int acme_auth(const Streams &io);

// Removes every TXT record of that host whose value is CERTBOT_VALIDATION.
int acme_cleanup(const Streams &io);

} // namespace vexora::cli
