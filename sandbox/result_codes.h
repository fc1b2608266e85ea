#pragma once
// The result codes the service puts into its replies, and their message texts.

#include <string_view>

namespace vexora::sandbox::code {

inline constexpr std::string_view ok = "1";
inline constexpr std::string_view login_failed = "-1";
inline constexpr std::string_view bad_domain = "4"; // an invalid name, or an id that is not a number
inline constexpr std::string_view no_such_domain = "5";
inline constexpr std::string_view domain_exists = "5"; // the service shares the code with no_such_domain
inline constexpr std::string_view not_owner = "6";
inline constexpr std::string_view no_such_record = "7";
inline constexpr std::string_view bad_sub_domain = "8";
inline constexpr std::string_view bad_value = "9";
inline constexpr std::string_view ns_at_apex = "10";
inline constexpr std::string_view bad_ttl = "11";
inline constexpr std::string_view bad_mx = "12";
inline constexpr std::string_view record_conflict = "13";
// Codes outside the client's tables, for refusals it has no text of its own for.
inline constexpr std::string_view unknown_type = "20";
inline constexpr std::string_view unknown_line = "21";
inline constexpr std::string_view bad_status = "22";
inline constexpr std::string_view record_limit = "23";
inline constexpr std::string_view domain_limit = "24";

// The message the reply carries beside the code.
std::string_view message_of(std::string_view result);

} // namespace vexora::sandbox::code
