#pragma once
// The reply's bounds, for the transport's own files: its size, and its rate once the request
// went out (connecting has its own limit).

#include "transport/exchange_outcome.h"
#include "transport/transport_settings.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace vexora {

// The reply's end from the transfer side: too large, or no memory for it.
struct ReplySink {
    CURL *easy = nullptr;
    std::string *reply = nullptr;
    std::int64_t limit = 0;
    ExchangeFailure failure = ExchangeFailure::none;
};

// libcurl's write callback over a ReplySink.
size_t append_body(char *data, size_t size, size_t count, void *sink);

// Whether the reply is slower than the settings allow, counted from the moment the request is
// sent: received bytes are sampled at least every tenth of a second.
class RateWatch {
public:
    using Clock = std::chrono::steady_clock;

    RateWatch(const TransportSettings &settings, curl_off_t upload_size);
    bool too_slow(CURL *h, Clock::time_point now);

private:
    std::chrono::milliseconds m_window;
    curl_off_t m_least;
    curl_off_t m_upload_size;
    std::optional<Clock::time_point> m_sent;
    std::deque<std::pair<Clock::time_point, curl_off_t>> m_samples;
};

} // namespace vexora
