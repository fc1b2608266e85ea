#pragma once
// Aborting an exchange from another thread: the window runs each exchange on a worker thread and
// its wait box's "取消" calls cancel() from the GUI thread.

#include <atomic>
#include <mutex>

namespace vexora {

class ExchangeCancel {
public:
    ExchangeCancel() = default;
    ExchangeCancel(const ExchangeCancel &) = delete;
    ExchangeCancel &operator=(const ExchangeCancel &) = delete;

    // Safe from any thread. The running exchange ends as no reply with ExchangeFailure::cancelled
    // at once; one not yet started ends so before anything is sent. Stays requested.
    void cancel();
    bool requested() const { return m_requested.load(std::memory_order_acquire); }

    // Used by the transport while an exchange runs, so that cancel() can wake its wait.
    void attach(void *multi);
    void detach();

private:
    std::atomic<bool> m_requested{false};
    std::mutex m_mutex;
    void *m_multi = nullptr;
};

// Makes `cancel` the one that every exchange on the calling thread obeys, for the guard's life.
class ScopedExchangeCancel {
public:
    explicit ScopedExchangeCancel(ExchangeCancel &cancel);
    ~ScopedExchangeCancel();
    ScopedExchangeCancel(const ScopedExchangeCancel &) = delete;
    ScopedExchangeCancel &operator=(const ScopedExchangeCancel &) = delete;

private:
    ExchangeCancel *m_previous;
};

// The calling thread's cancel, or null.
ExchangeCancel *current_exchange_cancel();

} // namespace vexora
