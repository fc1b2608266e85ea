/*
 * Carries out the undo of a journal entry, or the restore of its snapshot, for the domain open in
 * the client state. An undo finds the entry's target in the journal, checks account and domain,
 * reads the zone and plans the inverse against that listing; a restore makes the same checks but
 * takes its wanted zone from the snapshot's text. Both then go through previewAndApply, whose
 * result tells the caller whether anything was sent.
 */
#include "ui/change_undo.h"

#include "api/client_state.h"
#include "ui/journaled_change.h"
#include "ui/qt_text.h"
#include "ui/shown_text.h"
#include "ui/user_dialogs.h"
#include "ui/zone_transfer.h"
#include "zone/international_name.h"
#include "zone/zone_snapshot.h"

#include <QDateTime>

using vexora::client_state;
using vexora::RowTable;
using vexora::zone::JournalEntry;
using vexora::zone::UndoRefusal;
using vexora::zone::UndoTarget;

namespace {

// The box for an entry that must not be undone or restored here; true when it may.
bool mayChange(UserDialogs &dialogs, QWidget *parent, const UndoTarget &target) {
    const vexora::ClientState &state = client_state();
    // Entries are matched by account fingerprint, so the current account is turned into one before
    // the comparison.
    switch (vexora::zone::undo_refusal(target, vexora::zone::account_fingerprint(state.account), state.domain_id,
                                       state.domain_name)) {
    case UndoRefusal::none:
        return true;
    case UndoRefusal::other_account:
        dialogs.inform(parent, QStringLiteral("这条操作记录属于另一个账号，不能在这里撤销"));
        return false;
    case UndoRefusal::other_domain:
        dialogs.inform(parent, QStringLiteral("这条操作记录的域名编号与账号域名列表中的 %1 不符，不能撤销")
                                   .arg(shownText(qtText(target.entry.domain))));
        return false;
    case UndoRefusal::nothing_to_undo:
        break;
    }
    dialogs.inform(parent, QStringLiteral("这条操作记录没有可以撤销的变更"));
    return false;
}

} // namespace

QString actionText(const std::string &action) {
    static const std::pair<const char *, const char *> names[] = {
        {"create", "添加记录"},     {"modify", "修改记录"},        {"remove", "删除记录"}, {"enable", "启用"},
        {"disable", "禁用"},        {"import", "导入区域文件"},    {"undo", "撤销"},       {"restore", "恢复快照"},
        {"add-domain", "添加域名"}, {"remove-domain", "删除域名"}, {"batch", "批量变更"},
    };
    for (const auto &[word, text] : names)
        if (action == word)
            return QString::fromUtf8(text);
    // An action missing from the table is shown as the journal's own word.
    return qtText(action);
}

QString entryTitle(const JournalEntry &entry) {
    // A time that parses is shown in local time: one ending in 11:02:05Z reads 19:02:05 at UTC+8.
    // Text that does not parse is shown as it stands.
    const QDateTime at = QDateTime::fromString(qtText(entry.time), Qt::ISODate);
    QString title =
        (at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : qtText(entry.time)) +
        QLatin1Char(' ') + qtText(entry.program) + QLatin1Char(' ') + actionText(entry.action);
    // An entry that removed a record has no after, so the host is then taken from before.
    const vexora::zone::JournalRecord &record = entry.after.present ? entry.after : entry.before;
    if (!record.host.empty())
        title += QLatin1Char(' ') + qtText(record.host);
    return shownText(title);
}

std::optional<UndoTarget> lastWindowsUndo() {
    const vexora::ClientState &state = client_state();
    const std::string path = windowsJournalPath(), account = vexora::zone::account_fingerprint(state.account);
    const std::string name = vexora::zone::comparable_name(state.domain_name);
    if (path.empty())
        return std::nullopt;
    return vexora::zone::find_undoable(path,
                                       [&](const JournalEntry &e) {
                                           // All four must match. The domain id alone does not do,
                                           // and both names pass through comparable_name so that
                                           // they are compared in one form.
                                           return e.program == "vexora-client" && e.account == account &&
                                                  e.domain_id == state.domain_id &&
                                                  vexora::zone::comparable_name(e.domain) == name;
                                       })
        .target;
}

std::optional<UndoTarget> undoTarget(const std::string &entryId) {
    const std::string path = windowsJournalPath();
    if (path.empty())
        return std::nullopt;
    // Matches by id alone, so the target may belong to another account or domain; undoChange
    // checks that before it reads the zone.
    return vexora::zone::find_undoable(path, [&](const JournalEntry &e) { return e.entry == entryId; }).target;
}

bool carryOutHistoryChoice(UserDialogs &dialogs, QWidget *parent, const JournalEntry &entry, bool restore) {
    // A restore skips the lookup below, so an entry without undoable changes can still have its
    // snapshot put back.
    if (restore)
        return restoreSnapshot(dialogs, parent, entry);
    const std::optional<UndoTarget> target = undoTarget(entry.entry);
    if (!target) {
        dialogs.inform(parent, QStringLiteral("这条操作记录没有可以撤销的变更"));
        return false;
    }
    return undoChange(dialogs, parent, *target);
}

bool undoChange(UserDialogs &dialogs, QWidget *parent, const UndoTarget &target) {
    if (!mayChange(dialogs, parent, target))
        return false;
    // An undo has no zone text to read, so the callback returns an empty ZoneRead; what counts
    // here is the listing that plan_undo works from.
    std::optional<PlannedZone> zone =
        readAgainstZone(dialogs, parent, [&](const RowTable &) { return vexora::zone::ZoneRead{}; });
    if (!zone)
        return false;
    // Must be set before zone is moved into the preview.
    zone->undo = vexora::zone::plan_undo(target, zone->listed);
    return previewAndApply(dialogs, parent, QStringLiteral("撤销：") + entryTitle(target.entry), std::move(*zone),
                           ZonePreviewWindow::Removal::always, "undo");
}

bool restoreSnapshot(UserDialogs &dialogs, QWidget *parent, const JournalEntry &entry) {
    // Only the account and domain checks apply: the snapshot is the zone before the entry, whole.
    UndoTarget target{entry, {}};
    const vexora::ClientState &state = client_state();
    const UndoRefusal refusal = vexora::zone::undo_refusal(target, vexora::zone::account_fingerprint(state.account),
                                                           state.domain_id, state.domain_name);
    // The target was built without changes, so nothing_to_undo is no obstacle here and falls
    // through. For the other two refusals mayChange shows the box and returns false.
    if (refusal == UndoRefusal::other_account || refusal == UndoRefusal::other_domain)
        return mayChange(dialogs, parent, target);
    // Read ahead of the zone, so an unreadable snapshot ends the restore before readAgainstZone is
    // called.
    const vexora::zone::SnapshotRead snapshot = vexora::zone::read_snapshot(entry.snapshot);
    if (!snapshot.error.empty()) {
        dialogs.inform(parent, QStringLiteral("无法读取快照：") + shownText(qtText(entry.snapshot)),
                       shownText(qtText(snapshot.error)));
        return false;
    }
    // A copy, because state refers to the live client state: read_zone gets the name that passed
    // the checks, even if the state changes while readAgainstZone runs.
    const std::string domainName = state.domain_name;
    std::optional<PlannedZone> zone = readAgainstZone(
        dialogs, parent, [&](const RowTable &) { return vexora::zone::read_zone(snapshot.text, domainName); });
    if (!zone)
        return false;
    // Putting the zone back whole includes removal: if the snapshot holds www and the zone now
    // holds www and mail, mail has to go.
    return previewAndApply(dialogs, parent, QStringLiteral("恢复快照：") + entryTitle(entry), std::move(*zone),
                           ZonePreviewWindow::Removal::always, "restore");
}
