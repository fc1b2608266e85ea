#include "ui/batch_change.h"

#include "api/change_session.h"
#include "api/client_state.h"
#include "api/message_texts.h"
#include "ui/exchange_runner.h"
#include "ui/qt_text.h"
#include "ui/shown_text.h"
#include "ui/wait_box.h"
#include "ui/window_style.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include <memory>

namespace {
// A summary box with thousands of lines helps nobody; the rest is counted.
constexpr qsizetype listed_failures = 30;
} // namespace

QString batchSummary(const BatchOutcome &outcome) {
    const QString unknown = qtText(vexora::texts::outcome_unknown);
    QString text = QStringLiteral("成功 %1 条，失败 %2 条").arg(outcome.succeeded).arg(outcome.failures.size());
    if (!outcome.unknown.isEmpty())
        text += QStringLiteral("，%1 %2 条").arg(unknown).arg(outcome.unknown.size());
    if (outcome.notRun > 0)
        text += QStringLiteral("，未执行 %1 条").arg(outcome.notRun);
    if (outcome.alreadySo > 0)
        text += QStringLiteral("，%1 条原已%2").arg(outcome.alreadySo).arg(outcome.alreadyState);
    QStringList lines = outcome.failures;
    for (const QString &record : outcome.unknown)
        lines << record + QStringLiteral(": ") + unknown;
    for (qsizetype i = 0; i < lines.size() && i < listed_failures; ++i)
        text += QLatin1Char('\n') + lines[i];
    if (lines.size() > listed_failures)
        text += QStringLiteral("\n另有 %1 条").arg(lines.size() - listed_failures);
    return text;
}

BatchOutcome runBatchChange(QWidget *parent, const QString &title, const std::vector<BatchRecord> &records,
                            const BatchChangeOf &change, std::string_view successText) {
    BatchOutcome outcome;
    const int total = static_cast<int>(records.size());
    auto box = std::make_unique<QProgressDialog>(title, QStringLiteral("取消"), 0, total, parent);
    box->setObjectName(QStringLiteral("进度框_批量操作"));
    box->setWindowTitle(title);
    applyBoxStyle(*box);
    box->setWindowModality(Qt::WindowModal);
    box->setMinimumDuration(0);
    box->setAutoReset(false);
    box->setAutoClose(false);
    box->setValue(0);

    int done = 0;
    bool waiting = false;
    // The label counts what the bar shows: the records done. While a request is slow the box says
    // so itself, and its "取消" then aborts that request, as the wait box's would; before that it
    // stops the run ahead of the next request.
    const auto showProgress = [&](bool slow) {
        waiting = slow;
        QString text = QStringLiteral("%1 %2 / %3").arg(title).arg(done).arg(total);
        if (waiting)
            text += QLatin1Char('\n') + connectingText();
        box->setLabelText(text);
    };
    const ExchangeInputAllowed cancelAllowed(box.get(), showProgress);
    QObject::connect(box.get(), &QProgressDialog::canceled, box.get(), [&waiting] {
        if (waiting)
            cancelExchange();
    });

    showProgress(false);
    const vexora::ChangeSession session; // the batch's requests follow each other on one connection
    while (done < total && !box->wasCanceled()) {
        const BatchRecord &record = records[static_cast<size_t>(done)];
        const ExchangeResult<std::string> result = runExchange(parent, [&] { return change(record); });
        const QString named = shownText(record.host) + QLatin1Char(' ') + shownText(record.type);
        if (result.value == (record.success.empty() ? successText : record.success))
            ++outcome.succeeded;
        else if (vexora::outcome_unknown(result.outcome))
            outcome.unknown << named;
        else
            outcome.failures << named + QStringLiteral(": ") + qtText(result.value);
        box->setValue(++done);
        showProgress(false);
        // "取消" while the request ran abandoned it: the user wants the run to end, not the next one.
        if (result.outcome.failure == vexora::ExchangeFailure::cancelled) {
            outcome.cancelled = true;
            break;
        }
        // The box's "取消" is read before the next request.
        QCoreApplication::processEvents();
        // Refused credentials are cleared; every later request would be refused the same way.
        if (vexora::client_state().account.empty())
            break;
    }
    outcome.notRun = total - done;
    outcome.cancelled = outcome.cancelled || (box->wasCanceled() && outcome.notRun > 0);
    return outcome;
}
