#pragma once
// What the service accepts as domain names, host names, record values and numbers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexora::sandbox {

// Two or more labels of letters, digits and hyphens (not at a label's ends), Chinese labels
// allowed; the last label not all digits.
bool is_domain_name(std::string_view name);
// "@", or labels of letters, digits, hyphens and underscores; "*" may be the first label.
bool is_sub_domain(std::string_view name);
// A target host name (CNAME, NS, MX), with or without the final dot.
bool is_target_host(std::string_view name);
bool is_ipv4(std::string_view text);
bool is_ipv6(std::string_view text);
bool is_web_address(std::string_view text);
// A 4096-bit DKIM key fits; zone files split longer texts into strings of 255 bytes.
inline constexpr std::size_t max_txt_bytes = 4096;
// Up to max_txt_bytes, one line of text without control characters.
bool is_txt_value(std::string_view text);

bool is_known_record_type(std::string_view type);
bool is_known_line(std::string_view line);
bool is_record_value(std::string_view type, std::string_view value);

// Decimal digits only, no sign; nothing for anything else or for a value too large.
std::optional<std::uint64_t> parse_whole_number(std::string_view text);

// ASCII letters to lower case; DNS names compare without case.
std::string ascii_lower(std::string_view text);

// The name as DNS carries it: A-labels (UTS #46, nontransitional) in lower case, without a final
// dot; nothing for a name that has none.
std::optional<std::string> a_label_name(std::string_view name);

} // namespace vexora::sandbox
