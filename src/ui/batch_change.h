#pragma once
// One change applied to several records: one request per record in list order, each on the
// exchange's worker thread, under a progress box, whose "取消" stops the run before the next request (never inside
// one), and one outcome for the summary box.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QProgressDialog;
class QWidget;

struct BatchRecord {
    std::string id;
    QString host, type; // how the summary names a record
};

struct BatchOutcome {
    int succeeded = 0;
    QStringList failures; // "host type: message", in list order
    int notRun = 0;       // left when the run was cancelled or the credentials were refused
};

// "成功 N 条, 失败 M 条" (and what was not run), then one line per failure.
QString batchSummary(const BatchOutcome &outcome);

class BatchChange : public QObject {
    Q_OBJECT

public:
    using Change = std::function<std::string(const BatchRecord &)>;

    // title: the menu item's text, shown on the progress box.
    BatchChange(QWidget *parent, QString title);
    ~BatchChange() override;

    BatchOutcome run(const std::vector<BatchRecord> &records, const Change &change, std::string_view successText);

    // The progress box while a run goes on; null otherwise.
    QProgressDialog *progressBox() const { return m_box; }

signals:
    // After each request, before the next one starts.
    void stepFinished(int done, int total);

private:
    QWidget *m_parent;
    QString m_title;
    QProgressDialog *m_box = nullptr;
};
