#include "transport/web_request.h"

#include "transport/body_poll.h"
#include "transport/connection_share.h"
#include "transport/curl_failure.h"
#include "transport/curl_handles.h"
#include "transport/curl_library.h"
#include "transport/curl_options.h"
#include "transport/exchange_cancel.h"
#include "transport/exchange_config.h"
#include "transport/exchange_outcome.h"
#include "transport/once_body.h"
#include "transport/reply_end.h"
#include "transport/reply_limits.h"
#include "transport/transfer_loop.h"

#include <atomic>
#include <memory>
#include <new>

namespace vexora {
namespace {

std::atomic<std::int64_t> g_connections_opened{0};

struct Request {
    const std::string &url, &method, &proxy_host;
    int proxy_port;
    const std::string &proxy_user, &proxy_password, &body, &referer;
    ConnectionUse connection;
    UnframedEnd unframed_end;
};

// Performs the exchange itself; the body on success, else empty with the outcome's cause.
Bytes perform(const Request &r, const ExchangeConfig &config, const ExchangeSeams &seams, ExchangeCancel *cancel,
              ExchangeOutcome &outcome) {
    Easy easy(ensure_curl_global() ? curl_easy_init() : nullptr);
    if (!easy) {
        outcome.failure = ExchangeFailure::setup_failed;
        return {};
    }
    CURL *h = easy.get();
    const TransportSettings &settings = config.settings;
    Bytes reply;
    ReplySink sink{h, &reply, settings.max_reply_bytes};

    CurlOptions options(h, seams);
    if (settings.share_connections) {
        CURLSH *share = connection_share();
        if (share)
            options.set(CURLOPT_SHARE, share);
    }
    // The credentials travel in every body: nothing but HTTPS, verified, and no redirect (a 3xx is a
    // reply like any other; following one re-sends the body elsewhere).
    options.set(CURLOPT_PROTOCOLS_STR, "https")
        .set(CURLOPT_REDIR_PROTOCOLS_STR, "https")
        .set(CURLOPT_FOLLOWLOCATION, 0L)
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    set_trust_options(options, config.trust);
    if (r.connection == ConnectionUse::own)
        options.set(CURLOPT_FRESH_CONNECT, 1L).set(CURLOPT_FORBID_REUSE, 1L);
    // A connection idle for long is the one a server closes just as a change goes out on it; such a
    // change would end unknown. One idle longer than this is replaced before the change is sent.
    if (r.connection == ConnectionUse::reuse_without_resend)
        options.set(CURLOPT_MAXAGE_CONN, 2L);

    if (r.proxy_host.empty()) {
        options.set(CURLOPT_PROXY, ""); // no proxy, whatever the environment says
    } else {
        const std::string address = proxy_address(r.proxy_host, r.proxy_port);
        options.set(CURLOPT_PROXY, address.c_str());
        if (!r.proxy_user.empty()) {
            // Separate fields, so a ":" in either survives.
            options.set(CURLOPT_PROXYUSERNAME, r.proxy_user.c_str())
                .set(CURLOPT_PROXYPASSWORD, r.proxy_password.c_str());
        }
    }

    options.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()))
        .set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.exchange_timeout.count()))
        .set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_reply_bytes))
        .set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_URL, r.url.c_str());
    // POST, and any other method with a body, sends the body as given; a method other than
    // POST, or a GET with a body, goes out under its own name.
    if (r.method != "POST" && (r.method != "GET" || !r.body.empty()))
        options.set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
    const bool sends_body = r.method != "HEAD" && (r.method == "POST" || !r.body.empty());
    OnceBody once{r.body};
    if (r.method == "HEAD") {
        options.set(CURLOPT_NOBODY, 1L);
    } else if (sends_body && r.connection == ConnectionUse::reuse_without_resend) {
        // libcurl's upload buffer that this fills is wiped when the handle goes.
        options.set(CURLOPT_POST, 1L)
            .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()))
            .set(CURLOPT_READFUNCTION, read_body)
            .set(CURLOPT_READDATA, &once)
            .set(CURLOPT_SEEKFUNCTION, refuse_rewind)
            .set(CURLOPT_SEEKDATA, &once);
    } else if (sends_body) {
        // Not copied: the caller's buffer is the only one it wipes.
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()))
            .set(CURLOPT_POSTFIELDS, r.body.data());
    }

    // "Referer;" sends the header with an empty value; "Expect:" keeps libcurl from
    // waiting for a 100-continue the service never sends.
    const std::string referer_line = r.referer.empty() ? "Referer;" : "Referer: " + r.referer;
    Slist headers;
    for (const char *line : {referer_line.c_str(), "Accept-Language: zh-cn",
                             "Content-Type: application/x-www-form-urlencoded", "Expect:"}) {
        curl_slist *grown = curl_slist_append(headers.get(), line);
        if (!grown) {
            outcome.failure = ExchangeFailure::out_of_memory;
            return {};
        }
        (void)headers.release();
        headers.reset(grown);
    }
    ReplyEnd end;
    options.set(CURLOPT_HTTPHEADER, headers.get())
        .set(CURLOPT_WRITEFUNCTION, append_body)
        .set(CURLOPT_WRITEDATA, &sink)
        .set(CURLOPT_DEBUGFUNCTION, watch_tls_messages)
        .set(CURLOPT_DEBUGDATA, &end)
        .set(CURLOPT_VERBOSE, 1L);
    if (!options.ok()) {
        outcome.failure = ExchangeFailure::setup_failed;
        return {};
    }

    ExchangeFailure stopped = ExchangeFailure::none;
    const CURLcode code =
        run_transfer(h, settings, sends_body ? static_cast<curl_off_t>(r.body.size()) : 0, cancel, stopped);
    long opened = 0;
    if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK)
        g_connections_opened += opened;
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        outcome.http_status = status;
    outcome.library_code = code;
    // Some of the request went out: from here on the server may have acted on it.
    long request_bytes = 0;
    outcome.request_sent = curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_bytes) == CURLE_OK && request_bytes > 0;
    if (stopped != ExchangeFailure::none)
        outcome.failure = stopped;
    else if (sink.failure != ExchangeFailure::none)
        outcome.failure = sink.failure;
    else
        outcome.failure = exchange_failure_of(code);
    if (outcome.failure == ExchangeFailure::none && r.unframed_end == UnframedEnd::refused_without_close_notify &&
        !reply_end_confirmed(h, end))
        outcome.failure = ExchangeFailure::connection_broken;
    if (outcome.failure != ExchangeFailure::none)
        return {}; // a failed exchange looks like an empty body, also after a partial one
    return reply;
}

} // namespace

std::int64_t connections_opened() {
    return g_connections_opened.load();
}

std::string proxy_address(const std::string &host, int port) {
    return host + ":" + std::to_string(port == 0 ? 80 : port);
}

Bytes web_request(const std::string &url, const std::string &method, const std::string &proxy_host, int proxy_port,
                  const std::string &proxy_user, const std::string &proxy_password, const std::string &body,
                  const std::string &referer, int poll_limit, ConnectionUse connection, UnframedEnd unframed_end) {
    const ExchangeSeams seams = current_exchange_seams();
    ExchangeOutcome outcome;
    ExchangeCancel *cancel = current_exchange_cancel();
    if (cancel && cancel->requested()) {
        outcome.failure = ExchangeFailure::cancelled;
        set_last_exchange_outcome(outcome);
        return {};
    }
    if (seams.create && !seams.create()) {
        outcome.failure = ExchangeFailure::setup_failed;
        set_last_exchange_outcome(outcome);
        return {};
    }
    Bytes reply;
    const std::string used_method = method.empty() ? "GET" : method;
    try {
        const std::shared_ptr<const ExchangeConfig> config = current_exchange_config();
        reply = perform(Request{url, used_method, proxy_host, proxy_port, proxy_user, proxy_password, body, referer,
                                connection, unframed_end},
                        *config, seams, cancel, outcome);
    } catch (const std::bad_alloc &) {
        reply.clear();
        outcome.failure = ExchangeFailure::out_of_memory;
    } catch (...) {
        reply.clear();
        outcome.failure = ExchangeFailure::other;
    }
    if (reply.empty() && outcome.failure == ExchangeFailure::none)
        outcome.failure = ExchangeFailure::empty_body;
    set_last_exchange_outcome(outcome);
    if (outcome.failure == ExchangeFailure::setup_failed || outcome.failure == ExchangeFailure::cancelled)
        return {};
    poll_body(reply, poll_limit, seams);
    return reply;
}

} // namespace vexora
