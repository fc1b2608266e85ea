#pragma once
// Where tests reach into an exchange: the body poll's reads and pauses, the creation of the
// exchange object, and libcurl's acceptance of each option.

#include <functional>

namespace vexora {

struct ExchangeSeams {
    // Each read of the body by the poll.
    std::function<void()> on_read;
    // Each pause of the poll, given the sleep primitive's argument (1), in microseconds.
    std::function<void(int)> pause;
    // Stands in for the creation of the exchange object; false makes creation fail.
    std::function<bool()> create;
    // True for a libcurl option number makes setting that option fail.
    std::function<bool(int)> refuse_option;
};

// Installs seams for the life of the object (tests only); restores the previous ones after.
class ScopedExchangeSeams {
public:
    explicit ScopedExchangeSeams(ExchangeSeams seams);
    ~ScopedExchangeSeams();
    ScopedExchangeSeams(const ScopedExchangeSeams &) = delete;
    ScopedExchangeSeams &operator=(const ScopedExchangeSeams &) = delete;

private:
    ExchangeSeams m_previous;
};

// The seams installed now; an exchange takes a copy when it starts.
ExchangeSeams current_exchange_seams();

} // namespace vexora
