/*
 * Lets one thread stop another's exchange through a flag that stays set and a wakeup of the multi
 * handle it waits on, and keeps a thread-local pointer to the cancel now in force.
 */
#include "transport/exchange_cancel.h"

#include <curl/curl.h>

namespace vexora {
namespace {
thread_local ExchangeCancel *t_cancel = nullptr;
}

void ExchangeCancel::cancel() {
    m_requested.store(true, std::memory_order_release);
    // Held across the wakeup, so that detach() waits and the handle cannot be cleaned up in
    // mid-call.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM *>(m_multi));
}

void ExchangeCancel::attach(void *multi) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_multi = multi;
}

void ExchangeCancel::detach() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_multi = nullptr;
}

ScopedExchangeCancel::ScopedExchangeCancel(ExchangeCancel &cancel) : m_previous(t_cancel) {
    t_cancel = &cancel;
}

ScopedExchangeCancel::~ScopedExchangeCancel() {
    t_cancel = m_previous;
}

ExchangeCancel *current_exchange_cancel() {
    return t_cancel;
}

} // namespace vexora
