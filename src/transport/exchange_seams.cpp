#include "transport/exchange_seams.h"

#include <mutex>

namespace vexora {
namespace {

std::mutex g_seams_mutex;
ExchangeSeams g_seams;

} // namespace

ExchangeSeams current_exchange_seams() {
    std::lock_guard<std::mutex> guard(g_seams_mutex);
    return g_seams;
}

ScopedExchangeSeams::ScopedExchangeSeams(ExchangeSeams seams) {
    std::lock_guard<std::mutex> guard(g_seams_mutex);
    m_previous = std::move(g_seams);
    g_seams = std::move(seams);
}

ScopedExchangeSeams::~ScopedExchangeSeams() {
    std::lock_guard<std::mutex> guard(g_seams_mutex);
    g_seams = std::move(m_previous);
}

} // namespace vexora
