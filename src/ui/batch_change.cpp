#include "batch_change.h"

#include "api/client_state.h"
#include "exchange_runner.h"
#include "qt_text.h"
#include "shown_text.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include <memory>

namespace {
// A summary box with thousands of lines helps nobody; the rest is counted.
constexpr qsizetype listed_failures = 30;
} // namespace

QString batchSummary(const BatchOutcome &outcome) {
    QString text = QStringLiteral("成功 %1 条, 失败 %2 条").arg(outcome.succeeded).arg(outcome.failures.size());
    if (outcome.notRun > 0)
        text += QStringLiteral(", 未执行 %1 条").arg(outcome.notRun);
    for (qsizetype i = 0; i < outcome.failures.size() && i < listed_failures; ++i)
        text += QLatin1Char('\n') + outcome.failures[i];
    if (outcome.failures.size() > listed_failures)
        text += QStringLiteral("\n另有 %1 条失败").arg(outcome.failures.size() - listed_failures);
    return text;
}

BatchOutcome runBatchChange(QWidget *parent, const QString &title, const std::vector<BatchRecord> &records,
                            const BatchChangeOf &change, std::string_view successText) {
    BatchOutcome outcome;
    const int total = static_cast<int>(records.size());
    auto box = std::make_unique<QProgressDialog>(title, QStringLiteral("取消"), 0, total, parent);
    box->setObjectName(QStringLiteral("进度框_批量操作"));
    box->setWindowTitle(title);
    box->setWindowModality(Qt::WindowModal);
    box->setMinimumDuration(0);
    box->setAutoReset(false);
    box->setAutoClose(false);
    box->setValue(0);
    const ExchangeInputAllowed cancelAllowed(box.get());

    int done = 0;
    while (done < total && !box->wasCanceled()) {
        const BatchRecord &record = records[static_cast<size_t>(done)];
        box->setLabelText(QStringLiteral("%1 %2 / %3").arg(title).arg(done + 1).arg(total));
        const ExchangeResult<std::string> result = runExchange(parent, [&] { return change(record); });
        if (result.value == successText)
            ++outcome.succeeded;
        else
            outcome.failures << shownText(record.host) + QLatin1Char(' ') + shownText(record.type) +
                                    QStringLiteral(": ") + qtText(result.value);
        box->setValue(++done);
        // "取消" in the wait box abandoned this request: the user wants the run to end, not the next one.
        if (result.failure == vexora::ExchangeFailure::cancelled)
            break;
        // The box's "取消" is read before the next request.
        QCoreApplication::processEvents();
        // Refused credentials are cleared; every later request would be refused the same way.
        if (vexora::client_state().account.empty())
            break;
    }
    outcome.notRun = total - done;
    return outcome;
}
