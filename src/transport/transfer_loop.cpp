#include "transport/transfer_loop.h"

#include "transport/curl_handles.h"
#include "transport/reply_limits.h"

namespace vexora {

CURLcode run_transfer(CURL *h, const TransportSettings &settings, curl_off_t upload_size, ExchangeCancel *cancel,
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
        if (rate.too_slow(h, RateWatch::Clock::now())) {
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

} // namespace vexora
