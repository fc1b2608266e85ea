#pragma once
// One change applied to several records: one request per record in list order, each on the
// exchange's worker thread, under a progress box that also shows a slow request's wait and whose
// "取消" ends the run (before the next request, or aborting a slow one as the wait box's would),
// and one outcome for the summary box.

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

struct BatchRecord {
    std::string id;
    QString host, type; // how the summary names a record
    // The answer that counts as done, when it is not the batch's own (a plan mixes operations).
    std::string_view success = {};
};

struct BatchOutcome {
    int succeeded = 0;
    QStringList failures; // "host type: message", in list order
    // "host type": sent without a reply, so they may have been changed
    QStringList unknown;
    int notRun = 0;         // left when the run was cancelled or the credentials were refused
    bool cancelled = false; // the user ended the run with "取消" before its end
    int alreadySo = 0;      // selected, but already as the change would make them: not sent
    QString alreadyState;   // that state, as the list shows it ("禁用")
};

// "成功 N 条，失败 M 条" (and those whose outcome is unknown, what was not run, and how many were
// already so), then one line per failure and one per unknown outcome.
QString batchSummary(const BatchOutcome &outcome);

using BatchChangeOf = std::function<std::string(const BatchRecord &)>;

// Runs change for each record, in order, under a progress box titled title (the menu item's
// text) over parent; an answer equal to successText counts as done.
BatchOutcome runBatchChange(QWidget *parent, const QString &title, const std::vector<BatchRecord> &records,
                            const BatchChangeOf &change, std::string_view successText);
