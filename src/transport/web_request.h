#pragma once
// One HTTP exchange over libcurl, returning the reply body as bytes.

#include <cstdint>
#include <functional>
#include <string>

namespace vexora {

// A byte string: what an exchange returns; the empty string means no body.
using Bytes = std::string;

// Performs one exchange and returns the reply body, whatever the HTTP status.
// Every failure (refused address, TLS, connection, time-out) yields the empty byte string.
Bytes web_request(const std::string &url, const std::string &method = {}, const std::string &proxy_host = {},
                  int proxy_port = 0, const std::string &proxy_user = {}, const std::string &proxy_password = {},
                  const std::string &body = {}, const std::string &referer = {}, int poll_limit = 0);

// The proxy as libcurl takes it: host, ":" and the port, 80 when the port is 0.
std::string proxy_address(const std::string &host, int port);

struct TransportSettings {
    // Extra trusted certificate authorities (PEM text), added to the system's store.
    std::string extra_ca_pem;
    long connect_timeout_seconds = 60;
    // A reply that delivers no byte for this long is abandoned.
    long stall_timeout_seconds = 30;
    long max_redirects = 10;
    // Connections, TLS sessions and DNS entries shared between exchanges; tests and
    // benchmarks turn it off to compare.
    bool share_connections = true;
};

// Replaces the settings of every later exchange.
void configure_transport(const TransportSettings &settings);
const TransportSettings &transport_settings();

// Reads VEXORA_CA_BUNDLE; an error text for the user when that file cannot be read, else empty.
std::string configure_transport_from_environment();

// libcurl's global state for the life of a program's main; the shared connections go first.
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
