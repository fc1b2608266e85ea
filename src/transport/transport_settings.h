#pragma once
// The settings every exchange runs under: its trusted authorities and its bounds.

#include <chrono>
#include <cstdint>
#include <string>

namespace vexora {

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

} // namespace vexora
