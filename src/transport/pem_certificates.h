#pragma once
// A look at a PEM file of certificate authorities before libcurl is given it, so that a broken
// file is reported as a setting at start, not as a failed login at the first exchange.

#include <string>
#include <string_view>

namespace vexora {

// True when the text holds at least one certificate block and every such block is base64 of one
// whole DER structure.
bool pem_certificates_readable(std::string_view pem);

#ifdef _WIN32
// Windows keeps its trusted authorities in a store, not a file: they are written out as PEM so
// that extra authorities in a blob add to them (a blob is all that Schannel trusts then).
std::string windows_root_certificates();
#endif

} // namespace vexora
