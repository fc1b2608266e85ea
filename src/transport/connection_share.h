#pragma once
// The connections, TLS sessions and DNS entries that the exchanges of this process share: what
// makes a connection reusable and a second handshake a resumed one.

#include <curl/curl.h>

namespace vexora {

// Built on first use and kept until release; null when libcurl refused to build it.
CURLSH *connection_share();
// Ends the share, before libcurl's global state goes.
void release_connection_share();

} // namespace vexora
