#pragma once
// One exchange of the core at a time, on a worker thread, while the GUI thread goes on painting.
//
// The core is synchronous and knows nothing of threads: the work handed in is a plain call of an
// operation that touches no widget (a list operation fills a plain row buffer, which the window
// shows afterwards). While it runs every window refuses user input (dropped, never queued, so a
// click cannot start a second exchange behind the first); after a moment a small modal box says
// that the server is being reached and offers "取消", which aborts the exchange: it then ends as
// no reply.

#include "transport/exchange_outcome.h"

#include <QString>

#include <functional>
#include <utility>

class QWidget;

// How long an exchange runs before the wait box appears.
inline constexpr int wait_box_delay_ms = 500;

// How the exchange that some work ran ended: its outcome (the failure, whether the request went
// out), and why in words for the user (empty when it got a reply).
struct ExchangeEnding {
    vexora::ExchangeOutcome outcome;
    QString cause;
};

// Runs work on a worker thread and returns once it has ended, with the GUI's event loop running
// meanwhile. parent is the window the wait box belongs to.
ExchangeEnding runExchangeWork(QWidget *parent, const std::function<void()> &work);

// True while an exchange runs (its work is on the worker thread).
bool exchangeRunning();

// While it lives, box takes user input during exchanges too (a progress box whose "取消" stops
// a run of several exchanges between two of them). Given showWait, the box also shows the wait
// itself, so that no second box opens over it: showWait(true) when the wait box would appear,
// showWait(false) when that exchange has ended; its "取消" then calls cancelExchange().
class ExchangeInputAllowed {
public:
    explicit ExchangeInputAllowed(QWidget *box, std::function<void(bool waiting)> showWait = {});
    ~ExchangeInputAllowed();
    ExchangeInputAllowed(const ExchangeInputAllowed &) = delete;
    ExchangeInputAllowed &operator=(const ExchangeInputAllowed &) = delete;

private:
    QWidget *m_previous;
    std::function<void(bool)> m_previousShowWait;
};

// Aborts the exchange under way, as the wait box's "取消" does: it ends as no reply.
void cancelExchange();

template <class Result> struct ExchangeResult {
    Result value;
    vexora::ExchangeOutcome outcome;
    // Why no reply arrived, for the box's informative text; empty when one did.
    QString cause;
};

template <class Operation> auto runExchange(QWidget *parent, Operation &&operation) {
    using Result = decltype(operation());
    ExchangeResult<Result> result{};
    ExchangeEnding ending = runExchangeWork(parent, [&] { result.value = std::forward<Operation>(operation)(); });
    result.outcome = ending.outcome;
    result.cause = std::move(ending.cause);
    return result;
}
