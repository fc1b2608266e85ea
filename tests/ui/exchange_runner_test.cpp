// Exchanges on the worker thread: the wait box, painting meanwhile, and what a change shows.

#include "recording_dialogs.h"
#include "refused_port.h"
#include "ui/change_flow.h"
#include "ui/exchange_runner.h"
#include "ui/wait_box.h"
#include "ui_fixture.h"

#include "api/message_texts.h"
#include "api/record_operations.h"
#include "transport/exchange_outcome.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <thread>

using namespace uitest;
using vexora::test::RawRequest;
using vexora::test::ScriptedReply;
using vexora::test::ScriptedServer;

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    // A plain int is enough, because Qt runs an event filter in the thread of the watched object,
    // here the GUI thread that also reads the count.
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the window, so it is counted and still painted.
        return false;
    }
};

// The handler runs after this function has returned, so it captures the delay and the body by
// value.
void replyAfter(ScriptedServer &server, int milliseconds, std::string body) {
    server.script([milliseconds, body](const RawRequest &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        ScriptedReply reply;
        reply.body = body;
        return reply;
    });
}

} // namespace

// The slots share one server, one recorder and one visible window. A slot scripts the server or
// changes the API address first, because runExchange and runChange return only when the exchange
// is over; whatever must happen meanwhile is armed beforehand as a timer or a whenModal handler.
class ExchangeRunnerTest : public QObject {
    Q_OBJECT

    ScriptedServer server;
    RecordingDialogs dialogs;
    QWidget window;

    std::string removeRecord() { return vexora::remove_record("11", "101"); }

private slots:
    void initTestCase() {
        startClient(server);
        openDomainState();
        window.resize(200, 100);
        // A hidden widget gets no paint events, so the paint count needs the window shown.
        window.show();
    }
    void cleanupTestCase() { stopClient(); }
    void init() { dialogs.reset(); }

    void slowExchangeShowsTheWaitBoxAndKeepsPainting() {
        replyAfter(server, 900, code_reply("1"));
        PaintCounter counter;
        window.installEventFilter(&counter);
        QTimer repaint;
        repaint.setInterval(50);
        connect(&repaint, &QTimer::timeout, &window, qOverload<>(&QWidget::repaint));
        repaint.start();
        QElapsedTimer clock;
        // -1 means no box seen yet. The first sighting stores the time, and later ticks return
        // early, so the time and both texts belong to that sighting.
        qint64 boxAfter = -1;
        QString label, button;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<WaitBox *>(QApplication::activeModalWidget());
            if (!box || boxAfter >= 0)
                return;
            boxAfter = clock.elapsed();
            label = box->findChild<QLabel *>(QStringLiteral("标签_连接"))->text();
            button = box->findChild<QPushButton *>(QStringLiteral("按钮_取消"))->text();
        });
        poll.start();
        clock.start();
        const ExchangeResult<std::string> result = runExchange(&window, [this] { return removeRecord(); });
        window.removeEventFilter(&counter);
        QCOMPARE(result.value, std::string(vexora::texts::record_removed));
        QVERIFY(result.cause.isEmpty());
        // The 20 ms allowance covers a timer that fires a little early. No upper bound is set, so
        // a loaded machine that shows the box late still passes.
        QVERIFY2(boxAfter >= wait_box_delay_ms - 20, qPrintable(QString::number(boxAfter)));
        QCOMPARE(label, QStringLiteral("正在连接服务器…"));
        QCOMPARE(button, QStringLiteral("取消"));
        // A 900 ms exchange with a repaint every 50 ms leaves room for about 18 paints; asking for
        // 5 tolerates slow machines but still fails if the GUI thread is blocked throughout.
        QVERIFY(counter.paints >= 5);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!exchangeRunning());
    }

    // "取消" aborts a server that never answers after the request went out: the change may have been
    // made, so the box says so under the stated text.
    void cancelAfterTheRequestLeavesTheOutcomeUnknown() {
        server.script([](const RawRequest &) {
            ScriptedReply reply;
            reply.fault = ScriptedReply::Fault::stall_before_reply;
            return reply;
        });
        server.clear_requests();
        // Armed before runChange, which does not return until the box has been cancelled.
        whenModal<WaitBox>([](WaitBox *box) {
            QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("按钮_取消")), Qt::LeftButton);
        });
        const ChangeEnd end = runChange(
            dialogs, &window, [this] { return removeRecord(); }, vexora::texts::record_removed);
        QVERIFY(end == ChangeEnd::unknown);
        QCOMPARE(dialogs.shown.size(), size_t(1));
        QCOMPARE(dialogs.shown[0].text, QStringLiteral("连接服务器失败"));
        QCOMPARE(dialogs.shown[0].informative, QStringLiteral("请求已发出，但未收到回复，操作可能已经执行（已取消）"));
        // Exactly one request shows both that the change went out and that it was not sent again
        // after the cancel.
        QCOMPARE(server.request_count(), size_t(1));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A change that never left the machine stays a failure, with its cause.
    void noConnectionIsAPlainFailure() {
        vexora::set_api_base_address("https://127.0.0.1:" + std::to_string(vexora::test::refused_port()) + "/");
        const ChangeEnd end = runChange(
            dialogs, &window, [this] { return removeRecord(); }, vexora::texts::record_removed);
        // Restored before the checks, since a failing check returns from the slot at once and
        // would leave later slots talking to the refused port.
        vexora::set_api_base_address(server.base_url());
        QVERIFY(end == ChangeEnd::failed);
        QCOMPARE(dialogs.shown.size(), size_t(1));
        QCOMPARE(dialogs.shown[0].text, QStringLiteral("连接服务器失败"));
        QCOMPARE(dialogs.shown[0].informative, QStringLiteral("服务器拒绝了连接"));
    }

    // While the worker holds the client state, a use from the GUI thread is a fault; the work's own
    // uses, and the GUI thread's after the exchange, are not.
    void theStateIsTheWorkersDuringAnExchange() {
        replyAfter(server, 300, code_reply("1"));
        // Fires at 100 ms, inside the 300 ms the server holds its reply, so it touches the state
        // on the GUI thread while the worker has it.
        QTimer::singleShot(100, [] { (void)vexora::client_state().account.size(); });
        runExchange(&window, [this] { return removeRecord(); });
        // exchange(0) reads the count and clears it, so the last check sees only faults made after
        // this line.
        QCOMPARE(sharedStateFaults().exchange(0), 1);
        (void)vexora::client_state().account.size();
        runExchange(&window, [this] { return removeRecord(); });
        QCOMPARE(sharedStateFaults().load(), 0);
    }

    void quickExchangeShowsNoBox() {
        server.reply_body(code_reply("1"));
        bool boxSeen = false;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout,
                [&] { boxSeen = boxSeen || qobject_cast<WaitBox *>(QApplication::activeModalWidget()) != nullptr; });
        poll.start();
        runExchange(&window, [this] { return removeRecord(); });
        // Waits past the delay with the poll still running, so a box that opens late, after the
        // exchange has ended, is caught too.
        QTest::qWait(wait_box_delay_ms + 100);
        QVERIFY(!boxSeen);
    }
};

QTEST_MAIN(ExchangeRunnerTest)
#include "exchange_runner_test.moc"
