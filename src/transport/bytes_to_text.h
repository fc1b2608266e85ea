#pragma once
// Decoding reply bytes into the system's text type (UTF-8).

#include <string>
#include <string_view>

namespace vexora {

// Decodes bytes in the named character set into UTF-8. Invalid sequences become U+FFFD,
// a leading byte-order mark is dropped, and an unknown character-set name gives the empty text.
std::string bytes_to_text(const std::string &bytes, const std::string &charset);
// The same, taking the bytes over when they are already UTF-8 as they stand (a large reply is
// then not copied).
std::string bytes_to_text(std::string &&bytes, const std::string &charset);

} // namespace vexora
