/*
 * Exports the open domain's records to a zone file, and carries an import or an undo from the
 * fetched records through the preview to the service. A failed fetch, a cancelled dialog or a
 * snapshot that cannot be written ends the path before anything is sent. Fetching, reading and
 * planning run off the GUI thread, inside runExchange. Several steps read client_state() on their
 * own, so the same domain has to stay open from the fetch until the changes go out.
 */
#include "ui/zone_transfer.h"

#include "api/client_state.h"
#include "api/list_records.h"
#include "api/message_texts.h"
#include "ui/batch_change.h"
#include "ui/exchange_runner.h"
#include "ui/journaled_change.h"
#include "ui/qt_text.h"
#include "ui/shown_text.h"
#include "ui/user_dialogs.h"
#include "zone/record_change.h"
#include "zone/zone_export.h"
#include "zone/zone_snapshot.h"

#include <QDir>
#include <QSaveFile>

using vexora::client_state;
using vexora::RowTable;
using vexora::zone::PlannedChange;
using vexora::zone::RecordChange;

namespace {

// The domain's name as a file name: what a file system refuses in one becomes '_'.
QString fileNameOf(const std::string &domainName) {
    QString name = qtText(domainName);
    for (QChar &c : name)
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    // A leading dot would hide the file on Unix, so it gets a '_' in front, as does an empty name:
    // ".a" becomes "_.a.zone" and an empty name "_.zone".
    return (name.isEmpty() || name.startsWith(QLatin1Char('.')) ? QStringLiteral("_") + name : name) +
           QStringLiteral(".zone");
}

// The records of the open domain fetched into rows off the GUI thread; false with the failure shown.
bool fetchRecords(UserDialogs &dialogs, QWidget *parent, RowTable &rows,
                  const std::function<void()> &alsoOffThread = {}) {
    // The id is copied here, on the calling thread, so the work off it does not read the client
    // state. alsoOffThread runs only after a successful fetch and may use up rows.
    const std::string domainId = client_state().domain_id;
    const ExchangeResult<bool> fetched = runExchange(parent, [&] {
        const bool listed = vexora::list_records(domainId, rows);
        if (listed && alsoOffThread)
            alsoOffThread();
        return listed;
    });
    if (!fetched.value)
        dialogs.inform(parent, qtText(vexora::texts::record_list_failed), fetched.cause);
    return fetched.value;
}

// Sends the requests of one planned change, each journaled as part of group; the first refusal's
// message, else the last success's.
std::string sendPlannedChange(const std::string &domainId, const PlannedChange &change, const std::string &group) {
    std::string message, newId;
    for (RecordChange &request : vexora::zone::planned_requests(change)) {
        // Disabling what was just created: by the id its creation gave.
        if (request.action != "create" && request.before.id.empty()) {
            // A record to be created disabled takes two requests, and the second has no id when
            // planned. If the creation sets newId to "77", both sides of the second request get
            // "77"; if it gave none, the change ends here with the record created but not
            // disabled.
            if (newId.empty())
                return "新记录已添加，但未取得其编号，未能禁用";
            request.before.id = request.after.id = newId;
        }
        message = sendRecordChange(domainId, request, group, request.action == "create" ? &newId : nullptr);
        if (message != vexora::zone::success_text(request))
            break;
    }
    return message;
}

// Writes the snapshot of listed, then sends the plan's changes under the progress box; one summary
// naming the snapshot. True when anything changed.
bool applyPlan(UserDialogs &dialogs, QWidget *parent, const QString &title, const RowTable &listed,
               const vexora::zone::ZonePlan &plan, const std::string &action) {
    const vexora::ClientState &state = client_state();
    const std::string domainId = state.domain_id, domainName = state.domain_name;
    const std::string folder = vexora::zone::data_folder();
    if (folder.empty() || !QDir().mkpath(qtText(folder))) {
        dialogs.inform(parent, QStringLiteral("找不到保存快照的文件夹，没有发送任何变更"), qtText(folder));
        return false;
    }
    // The order matters: the records are on disk before the first request leaves, so what they
    // were can still be read if the run goes wrong halfway.
    const vexora::zone::SnapshotWrite snapshot = vexora::zone::write_snapshot(folder, domainName, listed);
    if (snapshot.path.empty()) {
        dialogs.inform(parent, QStringLiteral("快照写入失败，没有发送任何变更"), qtText(snapshot.error));
        return false;
    }

    // The whole is an entry of its own, naming the snapshot; its changes carry it as their group.
    const vexora::zone::ChangeJournal journal(windowsJournalPath());
    vexora::zone::JournalEntry whole = windowsJournalEntry(domainId, action);
    whole.snapshot = snapshot.path;
    std::string error;
    // begin() also gives whole its entry id, which the changes take as their group. When it fails
    // the run still goes on: the changes get an empty group and no end is written.
    const bool begun = !journal.path().empty() && journal.begin(whole, error);

    std::vector<BatchRecord> records;
    records.reserve(plan.changes.size());
    for (const PlannedChange &change : plan.changes) {
        const std::vector<RecordChange> requests = vexora::zone::planned_requests(change);
        const vexora::zone::JournalRecord &shown =
            change.kind == PlannedChange::Kind::remove ? requests.front().before : requests.back().after;
        // The success text is the last request's, since that is what sendPlannedChange returns
        // when all of them went through. There is one record per change, in the same order, which
        // the lookup below needs.
        records.push_back(
            {change.id, qtText(shown.host), qtText(shown.type), vexora::zone::success_text(requests.back())});
    }
    const BatchOutcome outcome =
        runBatchChange(parent, title, records,
                       [&](const BatchRecord &record) {
                           // The change is found by the record's place in records: the element at
                           // data() + 2 gives changes[2]. This needs a reference to the element
                           // itself; a copy would give a meaningless index.
                           const PlannedChange &change = plan.changes[static_cast<size_t>(&record - records.data())];
                           return sendPlannedChange(domainId, change, begun ? whole.entry : std::string());
                       },
                       {});
    const QString summary = batchSummary(outcome);
    // The first case that fits decides: a run with one refusal that was then stopped is failed,
    // not cancelled.
    if (begun) {
        using vexora::zone::JournalResult;
        // A run the user stopped reads as cancelled, its changes under it saying which were made;
        // one that may have changed more than it knows stays unknown.
        const JournalResult result = !outcome.failures.isEmpty()  ? JournalResult::failed
                                     : !outcome.unknown.isEmpty() ? JournalResult::unknown
                                     : outcome.cancelled          ? JournalResult::cancelled
                                     : outcome.notRun > 0         ? JournalResult::failed
                                                                  : JournalResult::done;
        journal.finish(whole, result, utf8Text(summary.section(QLatin1Char('\n'), 0, 0)), error);
    }
    dialogs.inform(parent, summary + QStringLiteral("\n快照：") + qtText(snapshot.path));
    // After an unknown outcome too: the list shows what the service holds now.
    return outcome.succeeded > 0 || !outcome.unknown.isEmpty();
}

} // namespace

void exportZoneFile(UserDialogs &dialogs, QWidget *parent) {
    const std::string domainName = client_state().domain_name;
    const std::optional<QString> path =
        dialogs.chooseFile(parent, UserDialogs::FileUse::save, QStringLiteral("导出区域文件"), fileNameOf(domainName));
    if (!path)
        return;
    RowTable rows;
    if (!fetchRecords(dialogs, parent, rows))
        return;
    const vexora::zone::ZoneExport exported = vexora::zone::zone_file(domainName, rows, vexora::zone::serial_now());
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a short
    // write or a full disk leaves a former export as it was.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(exported.text.data(), static_cast<qint64>(exported.text.size())) !=
            static_cast<qint64>(exported.text.size()) ||
        !file.commit()) {
        dialogs.inform(parent, QStringLiteral("导出失败：") + *path, file.errorString());
        return;
    }
    dialogs.inform(parent, QStringLiteral("已导出 %1 条记录到 %2").arg(rows.row_count()).arg(*path),
                   exported.has_apex_ns ? QString()
                                        : QStringLiteral("该域名没有 @ 的 NS 记录（默认线路，正常），"
                                                         "名称服务器不会加载这个区域文件"));
}

std::optional<PlannedZone> readAgainstZone(UserDialogs &dialogs, QWidget *parent,
                                           const std::function<vexora::zone::ZoneRead(const RowTable &)> &read) {
    RowTable listed;
    PlannedZone zone;
    // read sees the records before they are moved into the plan, after which listed is spent; the
    // result is in zone alone.
    if (!fetchRecords(dialogs, parent, listed, [&] {
            const vexora::zone::ZoneRead file = read(listed);
            zone = planZone(std::move(listed), file);
        }))
        return std::nullopt;
    return zone;
}

bool previewAndApply(UserDialogs &dialogs, QWidget *parent, const QString &caption, PlannedZone zone,
                     ZonePreviewWindow::Removal removal, const std::string &action) {
    ZonePreviewWindow preview(dialogs,
                              caption + QStringLiteral("  -  ") + shownText(qtText(client_state().domain_name)),
                              std::move(zone), removal, parent);
    // Acceptance alone is not enough: the plan is checked again, so one with errors or no changes
    // is not sent. preview stays alive through applyPlan, which works on references into it.
    if (preview.exec() != QDialog::Accepted || !preview.canApply())
        return false;
    return applyPlan(dialogs, parent, caption, preview.listed(), preview.plan(), action);
}

bool importZoneFile(UserDialogs &dialogs, QWidget *parent) {
    const QString title = QStringLiteral("导入区域文件");
    const std::optional<QString> path = dialogs.chooseFile(parent, UserDialogs::FileUse::open, title);
    if (!path)
        return false;
    const std::string file = utf8Text(*path), domainName = client_state().domain_name;
    // The lambda leaves the records aside, as this file is read by its path and the domain name
    // alone; both outlive the call that uses them by reference.
    std::optional<PlannedZone> zone = readAgainstZone(
        dialogs, parent, [&](const RowTable &) { return vexora::zone::read_zone_file(file, domainName); });
    if (!zone)
        return false;
    return previewAndApply(dialogs, parent, title, std::move(*zone), ZonePreviewWindow::Removal::offered, "import");
}
