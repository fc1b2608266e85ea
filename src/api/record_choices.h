#pragma once
// The record types and lines the service takes, in the order the record dialogs offer them: the
// texts a request carries. The dialogs' forms list the same items; a test holds them to this.

#include <array>
#include <string>
#include <string_view>

namespace vexora {

inline constexpr std::array<std::string_view, 7> record_types = {"A", "CNAME", "MX", "URL", "NS", "TXT", "AAAA"};

inline constexpr std::array<std::string_view, 14> record_lines = {"默认", "电信", "联通", "教育网", "搜索引擎",
                                                                  "移动", "铁通", "国外", "百度",   "Google",
                                                                  "有道", "必应", "搜搜", "搜狗"};

// The line a record has unless another is chosen: the first of the list.
inline constexpr std::string_view default_record_line = record_lines[0];

// The type as the service takes it (capitals) when text names one in any ASCII case, as DNS
// tools read types; empty otherwise.
std::string_view record_type_named(std::string_view text);
bool is_record_line(std::string_view text);

// The choices joined by ", ", for usage and error texts.
std::string listed_record_types();
std::string listed_record_lines();

} // namespace vexora
