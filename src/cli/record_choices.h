#pragma once
// The record types and lines the record dialogs offer, in their order: the texts requests carry.

#include <array>
#include <string_view>

namespace vexora::cli {

inline constexpr std::array<std::string_view, 7> record_types = {"A", "CNAME", "MX", "URL", "NS", "TXT", "AAAA"};

inline constexpr std::array<std::string_view, 14> record_lines = {"默认", "电信", "联通", "教育网", "搜索引擎",
                                                                  "移动", "铁通", "国外", "百度",   "Google",
                                                                  "有道", "必应", "搜搜", "搜狗"};

inline constexpr std::string_view default_line = "默认";

} // namespace vexora::cli
