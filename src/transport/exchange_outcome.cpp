#include "transport/exchange_outcome.h"

namespace vexora {
namespace {
thread_local ExchangeOutcome t_last;
}

ExchangeOutcome last_exchange_outcome() {
    return t_last;
}

void set_last_exchange_outcome(const ExchangeOutcome &outcome) {
    t_last = outcome;
}

bool outcome_unknown(const ExchangeOutcome &outcome) {
    // An empty body is a reply: the service answered, with nothing to go by.
    return outcome.failure != ExchangeFailure::none && outcome.failure != ExchangeFailure::empty_body &&
           outcome.request_sent;
}

std::string describe_exchange_failure(const ExchangeOutcome &outcome) {
    switch (outcome.failure) {
    case ExchangeFailure::none:
        return {};
    case ExchangeFailure::empty_body:
        if (outcome.http_status > 0)
            return "服务器的回复是空的（HTTP 状态 " + std::to_string(outcome.http_status) + "）";
        return "服务器的回复是空的";
    case ExchangeFailure::certificate_untrusted:
        return "服务器的证书不受信任";
    case ExchangeFailure::tls_failed:
        return "与服务器建立加密连接失败";
    case ExchangeFailure::host_not_found:
        return "找不到服务器的主机名";
    case ExchangeFailure::connection_refused:
        return "服务器拒绝了连接";
    case ExchangeFailure::timed_out:
        return "等待服务器超时";
    case ExchangeFailure::reply_too_large:
        return "服务器的回复过大";
    case ExchangeFailure::connection_broken:
        return "与服务器的连接中断";
    case ExchangeFailure::cancelled:
        return "已取消";
    case ExchangeFailure::address_refused:
        return "只能通过 HTTPS 连接服务器";
    case ExchangeFailure::ca_bundle_invalid:
        return "VEXORA_CA_BUNDLE 中的证书无法读取";
    case ExchangeFailure::setup_failed:
        return "无法完成安全连接的设置";
    case ExchangeFailure::out_of_memory:
        return "内存不足";
    case ExchangeFailure::other:
        break;
    }
    // Reached for `other`; the number stays 0 when an exception ended the exchange before libcurl
    // gave a code.
    return "通信错误（代码 " + std::to_string(outcome.library_code) + "）";
}

} // namespace vexora
