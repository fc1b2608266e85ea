#pragma once
// Which certificate authorities an exchange trusts: the system's store as libcurl was built to
// find it, and the extra ones of the settings added to it, never in its place.

#include "transport/curl_options.h"

#include <string>

namespace vexora {

struct TrustedAuthorities {
    std::string ca_blob; // extra authorities, or the system's followed by them; empty: none
    std::string ca_path; // the system's hashed directory, read one certificate at a time
};

// The system's store with the extra authorities (PEM text, may be empty) added.
TrustedAuthorities trusted_authorities(const std::string &extra_pem);

// The exchange's trust options; libcurl reads the blob in place, so trust outlives the exchange.
void set_trust_options(CurlOptions &options, const TrustedAuthorities &trust);

} // namespace vexora
