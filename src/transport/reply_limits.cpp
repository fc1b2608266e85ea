#include "transport/reply_limits.h"

#include <new>

namespace vexora {

size_t append_body(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<ReplySink *>(user);
    const size_t n = size * count;
    std::string &reply = *sink->reply;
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

RateWatch::RateWatch(const TransportSettings &settings, curl_off_t upload_size)
    : m_window(settings.slow_window),
      m_least(static_cast<curl_off_t>(settings.min_bytes_per_second) * settings.slow_window.count() / 1000),
      m_upload_size(upload_size) {}

bool RateWatch::too_slow(CURL *h, Clock::time_point now) {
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

} // namespace vexora
