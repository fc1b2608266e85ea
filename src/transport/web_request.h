#pragma once
// One HTTP exchange over libcurl, returning the reply body as bytes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

struct curl_version_info_data; // libcurl's description of itself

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

struct TransportSettings {
    // Extra trusted certificate authorities (PEM text), added to the system's store.
    std::string extra_ca_pem;
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(60)};
    // From the moment the request is sent, a reply that brings fewer than min_bytes_per_second
    // on average over any slow_window is abandoned.
    long min_bytes_per_second = 1024;
    std::chrono::milliseconds slow_window{std::chrono::seconds(30)};
    std::chrono::milliseconds exchange_timeout{std::chrono::minutes(10)};
    std::int64_t max_reply_bytes = std::int64_t{256} << 20;
    // Connections, TLS sessions and DNS entries shared between exchanges; tests and
    // benchmarks turn it off to compare.
    bool share_connections = true;
};

// Replaces the settings of every later exchange (an exchange running keeps the ones it began with).
void configure_transport(const TransportSettings &settings);
TransportSettings transport_settings();

// Reads VEXORA_CA_BUNDLE; an error text for the user when that file holds no readable
// certificate, else empty.
std::string configure_transport_from_environment();

// An error text for the user when the libcurl found at run time cannot be used safely (too old,
// or without TLS), else empty. Every program's start calls it.
std::string check_transport_library();
// The version and feature rule of check_transport_library, on a library's own description.
std::string transport_library_problem(const curl_version_info_data *info);

// libcurl's global state for the life of a program's main; the shared connections go first.
// Exchanges made without one initialise it on first use.
class CurlGlobal {
public:
    CurlGlobal();
    ~CurlGlobal();
    CurlGlobal(const CurlGlobal &) = delete;
    CurlGlobal &operator=(const CurlGlobal &) = delete;
};

// The body poll is observable: each read of the body and each pause goes through here.
// pause receives the sleep primitive's argument (1), in microseconds.
struct PollSeam {
    std::function<void()> on_read;
    std::function<void(int)> pause;
    // Stands in for the creation of the exchange object; false makes creation fail.
    std::function<bool()> create;
    // True for a libcurl option number makes setting that option fail.
    std::function<bool(int)> refuse_option;
};

// Installs a seam for the life of the object (tests only); restores the previous one after.
class ScopedPollSeam {
public:
    explicit ScopedPollSeam(PollSeam seam);
    ~ScopedPollSeam();
    ScopedPollSeam(const ScopedPollSeam &) = delete;
    ScopedPollSeam &operator=(const ScopedPollSeam &) = delete;

private:
    PollSeam m_previous;
};

} // namespace vexora
