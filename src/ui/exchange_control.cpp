/*
 * Runs the work handed in directly on the calling thread and returns an empty cause.
 */
#include "exchange_control.h"

struct ExchangeControl::Impl {};

ExchangeControl::ExchangeControl() : m_impl(std::make_unique<Impl>()) {}

ExchangeControl::~ExchangeControl() = default;

QString ExchangeControl::run(const std::function<void()> &work) {
    work();
    return {};
}

void ExchangeControl::cancel() {}
