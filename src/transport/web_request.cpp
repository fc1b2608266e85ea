#include "transport/web_request.h"

#include "transport/curl_library.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>

namespace vexora {
namespace {

struct EasyDeleter {
    void operator()(CURL *h) const { curl_library()->easy_cleanup(h); }
};
struct ShareDeleter {
    void operator()(CURLSH *s) const { curl_library()->share_cleanup(s); }
};
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_library()->slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Share = std::unique_ptr<CURLSH, ShareDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

TransportSettings g_settings;
std::string g_ca_blob; // the system's authorities followed by the extra ones; empty: libcurl's default
PollSeam g_seam;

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
        const CurlLibrary *curl = curl_library();
        if (curl)
            g_share.reset(curl->share_init());
        if (g_share) {
            curl->share_setopt(g_share.get(), CURLSHOPT_LOCKFUNC, lock_share);
            curl->share_setopt(g_share.get(), CURLSHOPT_UNLOCKFUNC, unlock_share);
            curl->share_setopt(g_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
            curl->share_setopt(g_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl->share_setopt(g_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }
    }
    return g_share.get();
}

size_t append_body(char *data, size_t size, size_t count, void *user) {
    try {
        static_cast<Bytes *>(user)->append(data, size * count);
        return size * count;
    } catch (const std::bad_alloc &) {
        return 0; // aborts the transfer: a failed exchange
    }
}

// The sleep primitive, called with 1: one microsecond, waited out precisely because the
// default poll makes ten thousand of them on a failed exchange.
void pause_microseconds(int value) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(value);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// libcurl's low-speed check averages over several seconds, so a body that stops after a burst
// was only given up several seconds past the limit; this counts from the last byte itself.
struct StallWatch {
    std::chrono::steady_clock::duration limit;
    curl_off_t received = 0;
    std::chrono::steady_clock::time_point last_byte{};
};

int watch_stall(void *user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto *watch = static_cast<StallWatch *>(user);
    const auto now = std::chrono::steady_clock::now();
    if (received != watch->received) {
        watch->received = received;
        watch->last_byte = now;
        return 0;
    }
    // Before the first byte the low-speed check alone applies.
    return received > 0 && now - watch->last_byte >= watch->limit ? 1 : 0;
}

std::string read_file(const std::string &path, bool &ok) {
    std::ifstream in(path, std::ios::binary);
    ok = in.is_open();
    std::ostringstream text;
    if (ok)
        text << in.rdbuf();
    return text.str();
}

std::string default_ca_file() {
    const CurlLibrary *curl = curl_library();
    if (!curl)
        return {};
    Easy probe(curl->easy_init());
    char *path = nullptr;
    if (probe && curl->easy_getinfo(probe.get(), CURLINFO_CAINFO, &path) == CURLE_OK && path)
        return path;
    return {};
}

// Performs the exchange itself; the body on success, else empty.
Bytes perform(const std::string &url, const std::string &method, const std::string &proxy_host, int proxy_port,
              const std::string &proxy_user, const std::string &proxy_password, const std::string &body,
              const std::string &referer, bool &created) {
    const CurlLibrary *curl = curl_library();
    created = curl != nullptr;
    if (!curl)
        return {};
    Easy easy(curl->easy_init());
    created = static_cast<bool>(easy);
    if (!easy)
        return {};
    CURL *h = easy.get();
    Bytes reply;

    if (g_settings.share_connections)
        curl->easy_setopt(h, CURLOPT_SHARE, process_share());
    // The credentials travel in every body: nothing but HTTPS, also after a redirect.
    curl->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl->easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl->easy_setopt(h, CURLOPT_MAXREDIRS, g_settings.max_redirects);
    curl->easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!g_ca_blob.empty()) {
        curl_blob blob{const_cast<char *>(g_ca_blob.data()), g_ca_blob.size(), CURL_BLOB_NOCOPY};
        curl->easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl->easy_setopt(h, CURLOPT_CONNECTTIMEOUT, g_settings.connect_timeout_seconds);
    curl->easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->easy_setopt(h, CURLOPT_LOW_SPEED_TIME, g_settings.stall_timeout_seconds);
    StallWatch stall{std::chrono::seconds(g_settings.stall_timeout_seconds)};
    curl->easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watch_stall);
    curl->easy_setopt(h, CURLOPT_XFERINFODATA, &stall);
    curl->easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);

    if (proxy_host.empty()) {
        curl->easy_setopt(h, CURLOPT_PROXY, ""); // no proxy, whatever the environment says
    } else {
        const std::string address = proxy_address(proxy_host, proxy_port);
        curl->easy_setopt(h, CURLOPT_PROXY, address.c_str());
        if (!proxy_user.empty()) {
            // Separate fields, so a ":" in either survives.
            curl->easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy_user.c_str());
            curl->easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy_password.c_str());
        }
    }

    curl->easy_setopt(h, CURLOPT_URL, url.c_str());
    // POST, and any other method with a body, sends the body as given; a method other than
    // POST, or a GET with a body, goes out under its own name.
    if (method != "POST" && (method != "GET" || !body.empty()))
        curl->easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "HEAD") {
        curl->easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method == "POST" || !body.empty()) {
        curl->easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }

    // "Referer;" sends the header with an empty value; "Expect:" keeps libcurl from
    // waiting for a 100-continue the service never sends.
    const std::string referer_line = referer.empty() ? "Referer;" : "Referer: " + referer;
    Slist headers;
    for (const char *line : {referer_line.c_str(), "Accept-Language: zh-cn",
                             "Content-Type: application/x-www-form-urlencoded", "Expect:"}) {
        curl_slist *grown = curl->slist_append(headers.get(), line);
        if (!grown)
            return {};
        (void)headers.release();
        headers.reset(grown);
    }
    curl->easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl->easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
    curl->easy_setopt(h, CURLOPT_WRITEDATA, &reply);

    if (curl->easy_perform(h) != CURLE_OK)
        return {}; // a failed exchange looks like an empty body, also after a partial one
    return reply;
}

} // namespace

std::string proxy_address(const std::string &host, int port) {
    return host + ":" + std::to_string(port == 0 ? 80 : port);
}

Bytes web_request(const std::string &url, const std::string &method, const std::string &proxy_host, int proxy_port,
                  const std::string &proxy_user, const std::string &proxy_password, const std::string &body,
                  const std::string &referer, int poll_limit) {
    if (g_seam.create && !g_seam.create())
        return {};
    bool created = false;
    Bytes reply;
    try {
        reply = perform(url, method.empty() ? "GET" : method, proxy_host, proxy_port, proxy_user, proxy_password, body,
                        referer, created);
    } catch (...) {
        reply.clear();
    }
    if (!created)
        return {};

    // The exchange is synchronous, so the body is complete here; the poll keeps the stated
    // bound on reads and pauses for a reply that brought none.
    const int limit = poll_limit == 0 ? 10000 : poll_limit;
    for (int counter = 0;;) {
        if (g_seam.on_read)
            g_seam.on_read();
        if (!reply.empty())
            break;
        ++counter;
        if (g_seam.pause)
            g_seam.pause(1);
        else
            pause_microseconds(1);
        if (counter > limit)
            break;
    }
    return reply;
}

void configure_transport(const TransportSettings &settings) {
    std::string blob;
    if (!settings.extra_ca_pem.empty()) {
        bool ok = false;
        const std::string system_file = default_ca_file();
        if (!system_file.empty())
            blob = read_file(system_file, ok);
        if (!blob.empty() && blob.back() != '\n')
            blob += '\n';
        blob += settings.extra_ca_pem;
    }
    g_settings = settings;
    g_ca_blob = std::move(blob);
}

const TransportSettings &transport_settings() {
    return g_settings;
}

std::string configure_transport_from_environment() {
    const char *path = std::getenv("VEXORA_CA_BUNDLE");
    TransportSettings settings = g_settings;
    if (path && *path) {
        bool ok = false;
        settings.extra_ca_pem = read_file(path, ok);
        if (!ok || settings.extra_ca_pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
            return std::string("VEXORA_CA_BUNDLE: cannot read certificates from ") + path;
    }
    configure_transport(settings);
    return {};
}

// libcurl is loaded and its global state made by the first exchange (curl_library).
CurlGlobal::CurlGlobal() = default;

CurlGlobal::~CurlGlobal() {
    if (!curl_library_loaded())
        return;
    {
        std::lock_guard<std::mutex> guard(g_share_mutex);
        g_share.reset();
    }
    curl_library()->global_cleanup();
}

ScopedPollSeam::ScopedPollSeam(PollSeam seam) : m_previous(std::move(g_seam)) {
    g_seam = std::move(seam);
}
ScopedPollSeam::~ScopedPollSeam() {
    g_seam = std::move(m_previous);
}

} // namespace vexora
