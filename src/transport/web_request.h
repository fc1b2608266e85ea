#pragma once
// One HTTP exchange over libcurl, returning the reply body as bytes.

#include "transport/transport_settings.h"

#include <cstdint>
#include <string>

namespace vexora {

// A byte string: what an exchange returns; the empty string means no body.
using Bytes = std::string;

// A change must never reach the service twice, and libcurl re-sends a request when a reused
// connection closes before replying. A change therefore either goes on a connection of its own, or
// reuses one with a body that libcurl cannot rewind: its resend then fails instead of happening,
// and the change's outcome is unknown. A connection found closed before the request left is
// replaced, and the request sent once.
enum class ConnectionUse { reuse, reuse_without_resend, own };

// A reply framed by neither a length nor chunks ends where the connection does; only TLS's
// close_notify tells that end from a connection cut short. Refused, it is a broken connection;
// accepted, the body is taken as the connection left it, as the stated exchange takes any body.
enum class UnframedEnd { refused_without_close_notify, accepted };

// Performs one exchange and returns the reply body, whatever the HTTP status (a redirect is not
// followed). Every failure yields the empty byte string; last_exchange_outcome() says why.
// The exchange obeys the calling thread's ExchangeCancel.
Bytes web_request(const std::string &url, const std::string &method = {}, const std::string &proxy_host = {},
                  int proxy_port = 0, const std::string &proxy_user = {}, const std::string &proxy_password = {},
                  const std::string &body = {}, const std::string &referer = {}, int poll_limit = 0,
                  ConnectionUse connection = ConnectionUse::reuse,
                  UnframedEnd unframed_end = UnframedEnd::refused_without_close_notify);

// Connections opened by the exchanges of this process so far (one per TLS handshake).
std::int64_t connections_opened();

// The proxy as libcurl takes it: host, ":" and the port, 80 when the port is 0.
std::string proxy_address(const std::string &host, int port);

} // namespace vexora
