#pragma once
// Result codes of replies and the message rules every change operation applies.

#include "transport/exchange_outcome.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace vexora {

// The content of the first "<code>(\S*)</code>" of the reply (case ignored), through
// shared_matcher; the empty text when there is none.
std::string read_result_code(const std::string &reply);

struct CodeMessage {
    std::string_view code;
    std::string_view message;
};

enum class OnRejection { clear_credentials, keep_credentials };

// The common rules: no reply gives "连接服务器失败"; "1" the success text; "-1" "账号验证失败"
// (clearing the credentials unless told not to); then the operation's own codes, in order;
// anything else "未知错误".
std::string message_for_reply(const std::string &reply, std::string_view success_text,
                              std::initializer_list<CodeMessage> own_codes,
                              OnRejection on_rejection = OnRejection::clear_credentials);

// How a change that got no reply is reported, from the outcome of the exchange that carried it: its
// message ("连接服务器失败") and a line under it; for a request that went out (outcome_unknown) the line
// says that it may have been carried out and why no reply came, else it is the exchange's cause.
struct ChangeReport {
    std::string message;
    std::string cause; // empty when a reply arrived
    bool unknown = false;
};
ChangeReport report_change(std::string_view message, const ExchangeOutcome &outcome);

} // namespace vexora
