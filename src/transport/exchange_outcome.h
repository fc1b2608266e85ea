#pragma once
// Why the last exchange of a thread gave no reply, for the message that follows "连接服务器失败"
// or "登陆失败". The operations keep returning their plain failure values; this is read after.

#include <string>

namespace vexora {

enum class ExchangeFailure {
    none,                  // a reply with a body arrived
    empty_body,            // the server answered, with an empty body
    certificate_untrusted, // the server's certificate did not verify
    tls_failed,            // the TLS handshake failed otherwise
    host_not_found,
    connection_refused,
    timed_out, // connect time, too slow a reply, or the whole exchange's limit
    reply_too_large,
    connection_broken, // closed or reset before the reply was whole
    cancelled,         // ExchangeCancel::cancel
    address_refused,   // not an https:// address
    ca_bundle_invalid, // the extra certificate authorities could not be read
    setup_failed,      // a security setting was not accepted; nothing was sent
    out_of_memory,
    other,
};

struct ExchangeOutcome {
    ExchangeFailure failure = ExchangeFailure::none;
    long http_status = 0; // 0 when no status line arrived
    int library_code = 0; // libcurl's code, for the rare failure without a kind of its own
    // Some of the request went out before the exchange ended: the server may have acted on it.
    bool request_sent = false;
};

// An exchange whose request went out but whose reply never arrived whole: a change it carried may
// or may not have been made, so it is neither a success nor a failure. A reply with an empty body
// arrived whole: the stated failure.
bool outcome_unknown(const ExchangeOutcome &outcome);

// What the last web_request on the calling thread ended in.
ExchangeOutcome last_exchange_outcome();
void set_last_exchange_outcome(const ExchangeOutcome &outcome);

// The cause in Chinese, one short line; empty for ExchangeFailure::none.
std::string describe_exchange_failure(const ExchangeOutcome &outcome);

} // namespace vexora
