#pragma once
// What the windows need of the transport for the exchange on a worker thread: a way to abort it
// from the GUI thread, and the cause of a failure in words for the user.

#include <QString>

#include <functional>
#include <memory>

class ExchangeControl {
public:
    ExchangeControl();
    ~ExchangeControl();
    ExchangeControl(const ExchangeControl &) = delete;
    ExchangeControl &operator=(const ExchangeControl &) = delete;

    // Runs work on the calling thread with every exchange in it obeying cancel(); returns why the
    // last exchange got no reply (empty when it got one).
    QString run(const std::function<void()> &work);
    // Safe from any thread: the exchange ends as no reply, at once or before it starts.
    void cancel();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
