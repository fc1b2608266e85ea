#pragma once
// libcurl's global state, and whether the libcurl found at run time may be used at all.

struct curl_version_info_data; // libcurl's description of itself

#include <string>

namespace vexora {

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

// Initialises the global state once, for the transport's own files; false when it failed.
bool ensure_curl_global();

} // namespace vexora
