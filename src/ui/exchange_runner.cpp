#include "ui/exchange_runner.h"

#include "api/client_state.h"
#include "transport/exchange_cancel.h"
#include "transport/exchange_outcome.h"
#include "ui/qt_text.h"
#include "ui/wait_box.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

// Exchanges under way; more than one only when a flow runs inside another one's wait.
int g_running = 0;
QPointer<QWidget> g_inputAllowed;
std::function<void(bool)> g_showWait;
// The cancel of the innermost exchange under way.
vexora::ExchangeCancel *g_cancel = nullptr;

bool isUserInput(const QEvent &event) {
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    case QEvent::Close:
        // The window system's close control; a close by the program itself still runs.
        return event.spontaneous();
    default:
        return false;
    }
}

// Drops the user's input to every window but the wait box while the exchange runs. Dropped, not
// deferred: input that waited would run its flow after this one, against a changed list.
class InputRefusal : public QObject {
public:
    void allow(QWidget *box) { m_box = box; }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!isUserInput(*event) || inBox(watched))
            return false;
        // An accepted override keeps the key from firing a shortcut.
        if (event->type() == QEvent::ShortcutOverride)
            event->accept();
        else
            event->ignore();
        return true;
    }

private:
    bool inBox(QObject *watched) const { return inWidget(m_box, watched) || inWidget(g_inputAllowed, watched); }

    static bool inWidget(const QWidget *box, QObject *watched) {
        if (!box)
            return false;
        if (auto *window = qobject_cast<QWindow *>(watched))
            return window == box->windowHandle();
        auto *widget = qobject_cast<QWidget *>(watched);
        return widget && (widget == box || box->isAncestorOf(widget));
    }

    QPointer<QWidget> m_box;
};

// The wait box belongs to the nearest shown window (a window still being built has none yet).
QWidget *shownWindow(QWidget *widget) {
    while (widget && !widget->isVisible())
        widget = widget->parentWidget();
    return widget ? widget->window() : nullptr;
}

class RunningFlag {
public:
    RunningFlag() { ++g_running; }
    ~RunningFlag() { --g_running; }
    RunningFlag(const RunningFlag &) = delete;
    RunningFlag &operator=(const RunningFlag &) = delete;
};

} // namespace

bool exchangeRunning() {
    return g_running > 0;
}

ExchangeInputAllowed::ExchangeInputAllowed(QWidget *box, std::function<void(bool)> showWait)
    : m_previous(g_inputAllowed), m_previousShowWait(std::exchange(g_showWait, std::move(showWait))) {
    g_inputAllowed = box;
}

ExchangeInputAllowed::~ExchangeInputAllowed() {
    g_inputAllowed = m_previous;
    g_showWait = std::move(m_previousShowWait);
}

void cancelExchange() {
    if (g_cancel)
        g_cancel->cancel();
}

ExchangeEnding runExchangeWork(QWidget *parent, const std::function<void()> &work) {
    RunningFlag running;
    WaitCursor waitCursor;
    InputRefusal refusal;
    qApp->installEventFilter(&refusal);

    vexora::ExchangeCancel cancel;
    vexora::ExchangeCancel *const outerCancel = std::exchange(g_cancel, &cancel);
    vexora::ExchangeOutcome outcome;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        vexora::ScopedExchangeCancel scope(cancel);
        // The client state and the matcher are the worker's until the work ends: the GUI thread,
        // kept from input, touches neither meanwhile, and a use of them from it is a fault.
        const vexora::SharedStateLease lease;
        work();
        // Read on the worker: the transport keeps the outcome per thread.
        outcome = vexora::last_exchange_outcome();
    }));

    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);

    std::unique_ptr<WaitBox> box;
    // A box that shows the wait itself, taken now: the exchange ends under the box it began under.
    const std::function<void(bool)> showWait = g_showWait;
    bool waitShown = false;
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, [&] {
        if (showWait) {
            waitShown = true;
            showWait(true);
            return;
        }
        box = std::make_unique<WaitBox>(shownWindow(parent));
        refusal.allow(box.get());
        QObject::connect(box.get(), &WaitBox::cancelRequested, [&cancel] { cancel.cancel(); });
        box->show();
    });
    delay.start(wait_box_delay_ms);

    worker->start();
    loop.exec();
    // The loop also ends when the application quits: the exchange is then abandoned, not awaited.
    if (!worker->isFinished())
        cancel.cancel();
    worker->wait();
    g_cancel = outerCancel;
    if (waitShown)
        showWait(false);
    qApp->removeEventFilter(&refusal);
    return {outcome, qtText(vexora::describe_exchange_failure(outcome))};
}
