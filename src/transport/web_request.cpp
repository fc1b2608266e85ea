#include "transport/web_request.h"

#include "text/ascii_case.h"
#include "text/process_text.h"
#include "text/utf8_path.h"
#include "transport/exchange_cancel.h"
#include "transport/exchange_outcome.h"
#include "transport/pem_certificates.h"
#include "transport/secure_zero.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include <malloc.h>

namespace vexora {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl keeps the request it sends, form body and password included, in buffers of its own:
// every block it frees is overwritten first, so no copy of a secret outlives the exchange.
size_t block_size(void *block) {
#ifdef _WIN32
    return _msize(block);
#else
    return malloc_usable_size(block);
#endif
}

void wiping_free(void *block) {
    if (!block)
        return;
    secure_zero(block, block_size(block));
    std::free(block);
}

void *wiping_malloc(size_t size) {
    return std::malloc(size);
}

void *wiping_realloc(void *block, size_t size) {
    if (!block)
        return std::malloc(size);
    const size_t held = block_size(block);
    if (size <= held)
        return block;
    void *grown = std::malloc(size);
    if (!grown)
        return nullptr;
    std::memcpy(grown, block, held);
    wiping_free(block);
    return grown;
}

char *wiping_strdup(const char *text) {
    const size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

void *wiping_calloc(size_t count, size_t size) {
    return std::calloc(count, size);
}

std::mutex g_global_mutex;
bool g_global_ok = false;

bool ensure_global() {
    std::lock_guard<std::mutex> guard(g_global_mutex);
    if (!g_global_ok)
        g_global_ok = curl_global_init_mem(CURL_GLOBAL_DEFAULT, wiping_malloc, wiping_free, wiping_realloc,
                                           wiping_strdup, wiping_calloc) == CURLE_OK;
    return g_global_ok;
}

struct EasyDeleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM *m) const { curl_multi_cleanup(m); }
};
struct ShareDeleter {
    void operator()(CURLSH *s) const { curl_share_cleanup(s); }
};
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Share = std::unique_ptr<CURLSH, ShareDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// What an exchange needs of the settings, fixed when it starts: configure_transport may run on
// another thread meanwhile, and libcurl reads the CA blob in place.
struct Config {
    TransportSettings settings;
    std::string ca_blob; // extra authorities, or the system's followed by them; empty: none
    std::string ca_path; // the system's hashed directory, read one certificate at a time
};

std::mutex g_config_mutex;
std::shared_ptr<const Config> g_config = std::make_shared<Config>();
PollSeam g_seam;

std::shared_ptr<const Config> current_config() {
    std::lock_guard<std::mutex> guard(g_config_mutex);
    return g_config;
}

PollSeam current_seam() {
    std::lock_guard<std::mutex> guard(g_config_mutex);
    return g_seam;
}

// One lock per kind of shared data, so the share also holds when exchanges run on several threads.
std::array<std::mutex, CURL_LOCK_DATA_LAST> g_share_locks;

void lock_share(CURL *, curl_lock_data data, curl_lock_access, void *) {
    g_share_locks[data].lock();
}
void unlock_share(CURL *, curl_lock_data data, void *) {
    g_share_locks[data].unlock();
}

// Built on first use and kept for the process: that is what makes connections reusable.
std::mutex g_share_mutex;
Share g_share;

CURLSH *process_share() {
    std::lock_guard<std::mutex> guard(g_share_mutex);
    if (!g_share) {
        Share share(curl_share_init());
        if (!share || curl_share_setopt(share.get(), CURLSHOPT_LOCKFUNC, lock_share) != CURLSHE_OK ||
            curl_share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, unlock_share) != CURLSHE_OK ||
            curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
            curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK ||
            curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK)
            return nullptr;
        g_share = std::move(share);
    }
    return g_share.get();
}

// The sleep primitive, called with 1: one microsecond, waited out precisely because the
// default poll makes ten thousand of them on a failed exchange.
void pause_microseconds(int value) {
    const auto until = Clock::now() + std::chrono::microseconds(value);
    while (Clock::now() < until) {
    }
}

// The reply's end from the transfer side: too large, or no memory for it.
struct Sink {
    CURL *easy = nullptr;
    Bytes *reply = nullptr;
    std::int64_t limit = 0;
    ExchangeFailure failure = ExchangeFailure::none;
};

size_t append_body(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<Sink *>(user);
    const size_t n = size * count;
    Bytes &reply = *sink->reply;
    if (static_cast<std::int64_t>(reply.size() + n) > sink->limit) {
        sink->failure = ExchangeFailure::reply_too_large;
        return 0;
    }
    try {
        // A large reply is received into memory of its final size instead of being copied as it grows.
        if (reply.empty()) {
            curl_off_t length = -1;
            if (curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
                length <= sink->limit)
                reply.reserve(static_cast<size_t>(length));
        }
        reply.append(data, n);
        return n;
    } catch (const std::bad_alloc &) {
        sink->failure = ExchangeFailure::out_of_memory;
        return 0; // aborts the transfer: a failed exchange
    }
}

// Whether the reply is slower than the settings allow, counted from the moment the request is
// sent (connecting has its own limit): received bytes are sampled at least every tenth of a second.
class RateWatch {
public:
    RateWatch(const TransportSettings &settings, curl_off_t upload_size)
        : m_window(settings.slow_window),
          m_least(static_cast<curl_off_t>(settings.min_bytes_per_second) * settings.slow_window.count() / 1000),
          m_upload_size(upload_size) {}

    bool too_slow(CURL *h, Clock::time_point now) {
        curl_off_t received = 0, headers = 0;
        curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &received);
        long header_bytes = 0;
        if (curl_easy_getinfo(h, CURLINFO_HEADER_SIZE, &header_bytes) == CURLE_OK)
            headers = header_bytes;
        received += headers;
        if (!m_sent) {
            // Sent: the request's head has gone out (its size is counted once it has) and the body after it.
            long request_bytes = 0;
            curl_off_t uploaded = 0;
            curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_bytes);
            curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &uploaded);
            if (request_bytes <= 0 || uploaded < m_upload_size)
                return false;
            m_sent = now;
            m_samples.push_back({now, received});
            return false;
        }
        if (now - m_samples.back().first >= std::chrono::milliseconds(100))
            m_samples.push_back({now, received});
        while (m_samples.size() >= 2 && m_samples[1].first <= now - m_window)
            m_samples.pop_front();
        return now - *m_sent >= m_window && received - m_samples.front().second < m_least;
    }

private:
    std::chrono::milliseconds m_window;
    curl_off_t m_least;
    curl_off_t m_upload_size;
    std::optional<Clock::time_point> m_sent;
    std::deque<std::pair<Clock::time_point, curl_off_t>> m_samples;
};

ExchangeFailure failure_of(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return ExchangeFailure::none;
    case CURLE_PEER_FAILED_VERIFICATION:
        return ExchangeFailure::certificate_untrusted;
    case CURLE_SSL_CACERT_BADFILE:
        return ExchangeFailure::ca_bundle_invalid;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return ExchangeFailure::tls_failed;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ExchangeFailure::host_not_found;
    case CURLE_COULDNT_CONNECT:
        return ExchangeFailure::connection_refused;
    case CURLE_OPERATION_TIMEDOUT:
        return ExchangeFailure::timed_out;
    case CURLE_FILESIZE_EXCEEDED:
        return ExchangeFailure::reply_too_large;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_SEND_FAIL_REWIND: // a resend refused: see ConnectionUse
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return ExchangeFailure::connection_broken;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return ExchangeFailure::address_refused;
    case CURLE_OUT_OF_MEMORY:
        return ExchangeFailure::out_of_memory;
    default:
        return ExchangeFailure::other;
    }
}

// How the reply's end was told. Without a length or chunks only TLS's close_notify tells the end
// of the body from a connection cut by an attacker or a server that died mid-reply. libcurl accepts
// either as the end, so the alert is watched for: each TLS message it receives passes through its
// debug channel, and one of two bytes is an alert (level, description; close_notify is 0).
struct ReplyEnd {
    bool close_notify = false;
};

int watch_tls_messages(CURL *, curl_infotype type, char *data, size_t size, void *user) {
    if (type == CURLINFO_SSL_DATA_IN && size == 2 && data[1] == 0)
        static_cast<ReplyEnd *>(user)->close_notify = true;
    return 0;
}

bool chunked_reply(CURL *h) {
    curl_header *header = nullptr;
    if (curl_easy_header(h, "Transfer-Encoding", 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header)
        return false;
    const std::string value = ascii_lower(header->value);
    return value.find("chunked") != std::string::npos;
}

// Whether a reply that libcurl took as whole really is: one framed by neither length nor chunks
// over HTTP/1 ends at the connection's end, which only close_notify makes an end. Schannel refuses
// such an end by itself; with a back end that cannot be watched an unframed reply is refused.
bool reply_end_confirmed(CURL *h, const ReplyEnd &end) {
    long version = 0;
    if (curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version) == CURLE_OK && version >= CURL_HTTP_VERSION_2_0)
        return true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        return true;
    if (chunked_reply(h))
        return true;
    curl_tlssessioninfo *tls = nullptr;
    const curl_sslbackend backend =
        curl_easy_getinfo(h, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls ? tls->backend : CURLSSLBACKEND_NONE;
    if (backend == CURLSSLBACKEND_SCHANNEL)
        return true;
    return backend == CURLSSLBACKEND_OPENSSL && end.close_notify;
}

// A change's body, handed to libcurl piece by piece. Once any of it went out libcurl cannot rewind
// it, so the resend it attempts after a reused connection died fails instead of happening.
struct OnceBody {
    const std::string &body;
    size_t at = 0;
};

size_t read_body(char *buffer, size_t size, size_t count, void *user) {
    auto *once = static_cast<OnceBody *>(user);
    const size_t n = std::min(size * count, once->body.size() - once->at);
    std::memcpy(buffer, once->body.data() + once->at, n);
    once->at += n;
    return n;
}

int refuse_rewind(void *user, curl_off_t offset, int) {
    const auto *once = static_cast<const OnceBody *>(user);
    return offset == 0 && once->at == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

std::atomic<std::int64_t> g_connections_opened{0};

struct Request {
    const std::string &url, &method, &proxy_host;
    int proxy_port;
    const std::string &proxy_user, &proxy_password, &body, &referer;
    ConnectionUse connection;
    UnframedEnd unframed_end;
};

// Sets options in order and remembers whether every one was accepted: the exchange must not
// start on settings that security depends on and libcurl refused.
class Options {
public:
    Options(CURL *h, const PollSeam &seam) : m_h(h), m_seam(seam) {}
    template <class Value> Options &set(CURLoption option, Value value) {
        if (m_ok)
            m_ok = !(m_seam.refuse_option && m_seam.refuse_option(static_cast<int>(option))) &&
                   curl_easy_setopt(m_h, option, value) == CURLE_OK;
        return *this;
    }
    bool ok() const { return m_ok; }

private:
    CURL *m_h;
    const PollSeam &m_seam;
    bool m_ok = true;
};

// Runs the transfer on a multi handle of its own, so that a cancel from another thread wakes
// its wait at once, and the rate is watched between waits.
CURLcode run(CURL *h, const TransportSettings &settings, curl_off_t upload_size, ExchangeCancel *cancel,
             ExchangeFailure &stopped) {
    Multi multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    if (cancel)
        cancel->attach(multi.get());
    RateWatch rate(settings, upload_size);
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            int left = 0;
            const CURLMsg *message = curl_multi_info_read(multi.get(), &left);
            result = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_GOT_NOTHING;
            break;
        }
        if (cancel && cancel->requested()) {
            stopped = ExchangeFailure::cancelled;
            break;
        }
        if (rate.too_slow(h, Clock::now())) {
            stopped = ExchangeFailure::timed_out;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    if (cancel)
        cancel->detach();
    curl_multi_remove_handle(multi.get(), h);
    return result;
}

// Performs the exchange itself; the body on success, else empty with the outcome's cause.
Bytes perform(const Request &r, const Config &config, const PollSeam &seam, ExchangeCancel *cancel,
              ExchangeOutcome &outcome) {
    Easy easy(ensure_global() ? curl_easy_init() : nullptr);
    if (!easy) {
        outcome.failure = ExchangeFailure::setup_failed;
        return {};
    }
    CURL *h = easy.get();
    const TransportSettings &settings = config.settings;
    Bytes reply;
    Sink sink{h, &reply, settings.max_reply_bytes};

    Options options(h, seam);
    if (settings.share_connections) {
        CURLSH *share = process_share();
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
    if (!config.ca_path.empty())
        options.set(CURLOPT_CAINFO, static_cast<const char *>(nullptr)).set(CURLOPT_CAPATH, config.ca_path.c_str());
    curl_blob blob{const_cast<char *>(config.ca_blob.data()), config.ca_blob.size(), CURL_BLOB_NOCOPY};
    if (!config.ca_blob.empty())
        options.set(CURLOPT_CAINFO_BLOB, &blob);
#ifdef _WIN32
    // Without a blob, libcurl's OpenSSL back end would trust nothing on Windows: it reads the
    // Windows store, as Schannel does anyway.
    else
        options.set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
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
    const CURLcode code = run(h, settings, sends_body ? static_cast<curl_off_t>(r.body.size()) : 0, cancel, stopped);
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
        outcome.failure = failure_of(code);
    if (outcome.failure == ExchangeFailure::none && r.unframed_end == UnframedEnd::refused_without_close_notify &&
        !reply_end_confirmed(h, end))
        outcome.failure = ExchangeFailure::connection_broken;
    if (outcome.failure != ExchangeFailure::none)
        return {}; // a failed exchange looks like an empty body, also after a partial one
    return reply;
}

// A directory of certificates named by subject hash, which OpenSSL reads one at a time as a
// chain needs them, instead of parsing the whole system bundle at every start.
bool hashed_directory(const std::string &path) {
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(path, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 10 && name.compare(8, 2, ".0") == 0)
            return true;
    }
    return false;
}

// The system store as libcurl was built to find it: its hashed directory when it has one, else
// its bundle file.
void system_store(std::string &ca_path, std::string &ca_file) {
    if (!ensure_global())
        return;
    Easy probe(curl_easy_init());
    char *path = nullptr;
    if (!probe)
        return;
    if (curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &path) == CURLE_OK && path && hashed_directory(path))
        ca_path = path;
    path = nullptr;
    if (curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &path) == CURLE_OK && path)
        ca_file = path;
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
    const PollSeam seam = current_seam();
    ExchangeOutcome outcome;
    ExchangeCancel *cancel = current_exchange_cancel();
    if (cancel && cancel->requested()) {
        outcome.failure = ExchangeFailure::cancelled;
        set_last_exchange_outcome(outcome);
        return {};
    }
    if (seam.create && !seam.create()) {
        outcome.failure = ExchangeFailure::setup_failed;
        set_last_exchange_outcome(outcome);
        return {};
    }
    Bytes reply;
    const std::string used_method = method.empty() ? "GET" : method;
    try {
        const std::shared_ptr<const Config> config = current_config();
        reply = perform(Request{url, used_method, proxy_host, proxy_port, proxy_user, proxy_password, body, referer,
                                connection, unframed_end},
                        *config, seam, cancel, outcome);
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

    // The exchange is synchronous, so the body is complete here; the poll keeps the stated
    // bound on reads and pauses for a reply that brought none.
    const int limit = poll_limit == 0 ? 10000 : poll_limit;
    for (int counter = 0;;) {
        if (seam.on_read)
            seam.on_read();
        if (!reply.empty())
            break;
        ++counter;
        if (seam.pause)
            seam.pause(1);
        else
            pause_microseconds(1);
        if (counter > limit)
            break;
    }
    return reply;
}

void configure_transport(const TransportSettings &settings) {
    auto config = std::make_shared<Config>();
    config->settings = settings;
    std::string ca_file;
    system_store(config->ca_path, ca_file);
    if (!settings.extra_ca_pem.empty()) {
        // A blob replaces libcurl's bundle file: without the hashed directory, the system's bundle
        // goes into the blob first, so the extra authorities add to the system's, never replace them.
        std::string blob;
#ifdef _WIN32
        blob = windows_root_certificates();
#else
        if (config->ca_path.empty() && !ca_file.empty()) {
            blob = read_named_file(ca_file).value_or("");
            if (!blob.empty() && blob.back() != '\n')
                blob += '\n';
        }
#endif
        blob += settings.extra_ca_pem;
        config->ca_blob = std::move(blob);
    }
    std::lock_guard<std::mutex> guard(g_config_mutex);
    g_config = std::move(config);
}

TransportSettings transport_settings() {
    return current_config()->settings;
}

std::string configure_transport_from_environment() {
    const std::string path = environment_value("VEXORA_CA_BUNDLE").value_or("");
    TransportSettings settings = transport_settings();
    if (!path.empty()) {
        std::optional<std::string> pem = read_named_file(path);
        if (!pem)
            return std::string("VEXORA_CA_BUNDLE: 无法读取文件 ") + path;
        settings.extra_ca_pem = std::move(*pem);
        if (!pem_certificates_readable(settings.extra_ca_pem))
            return std::string("VEXORA_CA_BUNDLE: 文件中没有可读的证书 ") + path;
    }
    configure_transport(settings);
    return {};
}

std::string transport_library_problem(const curl_version_info_data *info) {
    // 7.85 is the first with CURLOPT_PROTOCOLS_STR, on which the HTTPS-only rule rests.
    if (!info || info->version_num < 0x075500)
        return std::string("libcurl ") + (info && info->version ? info->version : "?") +
               " 版本过旧: 需要 7.85 或更新的版本";
    if (!(info->features & CURL_VERSION_SSL))
        return "libcurl 不支持 TLS: 无法建立 HTTPS 连接";
    return {};
}

std::string check_transport_library() {
    std::string problem = transport_library_problem(curl_version_info(CURLVERSION_NOW));
    if (problem.empty() && !ensure_global())
        problem = "libcurl 初始化失败";
    return problem;
}

CurlGlobal::CurlGlobal() {
    ensure_global();
}

CurlGlobal::~CurlGlobal() {
    {
        std::lock_guard<std::mutex> guard(g_share_mutex);
        g_share.reset();
    }
    std::lock_guard<std::mutex> guard(g_global_mutex);
    if (g_global_ok)
        curl_global_cleanup();
    g_global_ok = false;
}

ScopedPollSeam::ScopedPollSeam(PollSeam seam) {
    std::lock_guard<std::mutex> guard(g_config_mutex);
    m_previous = std::move(g_seam);
    g_seam = std::move(seam);
}
ScopedPollSeam::~ScopedPollSeam() {
    std::lock_guard<std::mutex> guard(g_config_mutex);
    g_seam = std::move(m_previous);
}

} // namespace vexora
