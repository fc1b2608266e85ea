#pragma once
// The fixed message texts; callers decide success by comparing with these, byte for byte.

#include <string_view>

namespace vexora::texts {

inline constexpr std::string_view connect_failed = "连接服务器失败";
inline constexpr std::string_view account_rejected = "账号验证失败";
inline constexpr std::string_view unknown_error = "未知错误";
inline constexpr std::string_view login_failed = "登陆失败";
inline constexpr std::string_view domain_list_failed = "获取域名列表失败";
inline constexpr std::string_view record_list_failed = "获取记录列表失败";
// A change whose request went out and got no reply: neither done nor failed for all anyone knows.
inline constexpr std::string_view outcome_unknown = "结果未知";
inline constexpr std::string_view outcome_unknown_cause = "请求已发出，但未收到回复，操作可能已经执行";
// A change the user stopped before its request went out.
inline constexpr std::string_view cancelled = "已取消";

inline constexpr std::string_view domain_added = "添加域名成功";
inline constexpr std::string_view domain_removed = "删除域名成功";
// Code "4" of Domain.Create; the same code from Domain.Remove gives domain_id_wrong.
inline constexpr std::string_view domain_invalid = "域名无效";
inline constexpr std::string_view domain_exists = "域名已存在";
inline constexpr std::string_view domain_id_wrong = "域名ID错误";
inline constexpr std::string_view domain_missing = "域名不存在";
inline constexpr std::string_view not_owner = "非域名所有者";

inline constexpr std::string_view record_added = "添加记录成功";
inline constexpr std::string_view record_modified = "修改记录成功";
inline constexpr std::string_view record_removed = "删除记录成功";
inline constexpr std::string_view status_set = "设置状态成功";
inline constexpr std::string_view record_missing = "记录不存在";
inline constexpr std::string_view host_wrong = "主机记录错误";
inline constexpr std::string_view value_wrong = "记录值错误";
inline constexpr std::string_view ns_at_apex = "不能为@记录设置NS类型";
inline constexpr std::string_view ttl_too_small = "TTL 必须大于 1";
inline constexpr std::string_view mx_too_small = "MX 必须大于 1";
inline constexpr std::string_view record_conflict = "记录重复或者和 CNAME 记录冲突";

// List cells.
inline constexpr std::string_view domain_enabled = "正常";
// Also shown for a status word the client does not know, as only "enable" counts as enabled.
inline constexpr std::string_view domain_paused = "暂停";
inline constexpr std::string_view record_enabled = "正常";
// Shown for any enabled value but "1"; the word differs from the one for a paused domain, while
// both enabled words are the same.
inline constexpr std::string_view record_disabled = "禁用";

} // namespace vexora::texts
