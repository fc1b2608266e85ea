/*
 * Scans the journal once, in the constructor, into two parallel vectors and builds one row for
 * each entry kept. A row carries its entry's index, and the button states and the final choice go
 * from the selected row through that index to the vectors, which therefore must not be reordered
 * or shortened once rows exist. The window undoes and restores nothing itself: its two action
 * buttons copy the chosen entry to m_chosen and accept, and the caller acts on it after exec()
 * returns.
 */
#include "ui/history_window.h"

#include "api/message_texts.h"
#include "ui/cell_tool_tips.h"
#include "ui/change_undo.h"
#include "ui/journaled_change.h"
#include "ui/list_columns.h"
#include "ui/qt_text.h"
#include "ui/shown_text.h"
#include "ui/window_style.h"
#include "ui_history_window.h"

#include <QDateTime>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <unordered_map>
#include <utility>

using vexora::zone::JournalEntry;
using vexora::zone::JournalRecord;
using vexora::zone::JournalResult;

namespace {

// A long value or message is cut here (its whole text is its tool tip).
constexpr int widest_column = 320;

QString resultText(JournalResult result) {
    switch (result) {
    case JournalResult::done:
        return QStringLiteral("完成");
    case JournalResult::failed:
        return QStringLiteral("失败");
    case JournalResult::unknown:
        return qtText(vexora::texts::outcome_unknown);
    case JournalResult::cancelled:
        return qtText(vexora::texts::cancelled);
    case JournalResult::unfinished:
        break;
    }
    // Reached for unfinished and for a value outside the enumeration. With no default label, a
    // compiler can warn when a new enumerator has no case.
    return QStringLiteral("未完成");
}

// Local time, to the second; the stored text when it is none.
QString timeText(const std::string &time) {
    const QDateTime at = QDateTime::fromString(qtText(time), Qt::ISODate);
    // A time with an offset is converted: 10:00:00Z reads 18:00:00 on a machine at UTC+8. Qt takes
    // one without an offset as local time already.
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : qtText(time);
}

// A field of the entry's record: "old → new" where a modification changed it, else as it was.
QString fieldText(const JournalEntry &entry, std::string JournalRecord::*field) {
    const JournalRecord &before = entry.before, &after = entry.after;
    if (before.present && after.present && !(before.*field).empty() && !(after.*field).empty())
        return changedText(qtText(before.*field), qtText(after.*field));
    // The after record counts only when it is present and names a host; an entry that has just a
    // before record therefore shows what that one held.
    const JournalRecord &record = after.present && !after.host.empty() ? after : before;
    return shownText(qtText(record.*field));
}

// The row of m_entries[index], which it keeps as its data.
QTreeWidgetItem *entryRow(const JournalEntry &entry, size_t index) {
    const std::string_view shown = vexora::zone::shown_message(entry);
    // An entry without a message to show gets its snapshot in the last column instead.
    const std::string message(shown.empty() ? std::string_view(entry.snapshot) : shown);
    auto *row = new QTreeWidgetItem(QStringList{
        timeText(entry.time), resultText(entry.result), actionText(entry.action), shownText(qtText(entry.domain)),
        fieldText(entry, &JournalRecord::host), fieldText(entry, &JournalRecord::type),
        fieldText(entry, &JournalRecord::value), fieldText(entry, &JournalRecord::mx),
        fieldText(entry, &JournalRecord::ttl), shownText(qtText(entry.program)), shownText(qtText(message))});
    // selectedIndex reads this back from column 0 with the same type, so the two must change
    // together.
    row->setData(0, Qt::UserRole, QVariant::fromValue(index));
    return row;
}

} // namespace

HistoryWindow::HistoryWindow(const std::string &domainId, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::HistoryWindow>()) {
    m_ui->setupUi(this);
    applyResizableWindowStyle(*this);
    QTreeWidget &list = *m_ui->操作记录列表;
    installCellToolTips(list);

    const std::string path = windowsJournalPath();
    // An empty path skips the read, and the window opens with no entries.
    const vexora::zone::JournalScan read =
        path.empty() ? vexora::zone::JournalScan{}
                     : vexora::zone::scan_undoable(path, [&](JournalEntry &&entry, bool undoable) {
                           if (domainId.empty() || entry.domain_id == domainId) {
                               // Both vectors grow together and only for entries that pass the
                               // filter, so m_undoable[i] belongs to m_entries[i]. The entry is
                               // moved from here, so its domain_id has to be compared before.
                               m_entries.push_back(std::move(entry));
                               m_undoable.push_back(undoable);
                           }
                           return true;
                       });
    // The changes of an import, an undo or a batch go under its entry, which comes after them when
    // read newest first; a change whose entry is not among those read stays a row of its own.
    std::vector<QTreeWidgetItem *> rows;
    std::unordered_map<std::string, std::vector<size_t>> grouped; // entry -> its changes' rows
    // Say the entries read are change A and change B, both of group g, then the import whose id is
    // g. Rows 0 and 1 wait in grouped["g"]; at i = 2 both move under row 2, and only the import
    // stays at the top level.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const JournalEntry &entry = m_entries[i];
        rows.push_back(entryRow(entry, i));
        // An entry that has a group is not looked up as a parent itself, so the tree is at most
        // two levels deep.
        if (!entry.group.empty()) {
            grouped[entry.group].push_back(i);
        } else if (const auto changes = grouped.find(entry.entry); changes != grouped.end()) {
            // A moved row leaves a null in its place: it cannot be added a second time as a
            // top-level row, and the positions in rows still match m_entries while the loop runs.
            for (const size_t change : changes->second)
                rows[i]->addChild(std::exchange(rows[change], nullptr));
            // Without this, a later entry with the same id would find the list again and pass null
            // rows to addChild.
            grouped.erase(changes);
        }
    }
    // Only now may the positions shift, since from here on a row finds its entry by its stored
    // index.
    rows.erase(std::remove(rows.begin(), rows.end(), nullptr), rows.end());
    // The tree takes ownership of these rows, and each of them owns its children.
    list.addTopLevelItems(QList<QTreeWidgetItem *>(rows.begin(), rows.end()));
    fitColumnsToText(list, widest_column);
    // An expanded group may hold longer texts than the rows the columns were fitted to.
    connect(&list, &QTreeWidget::itemExpanded, this, [&list] { fitColumnsToText(list, widest_column); });

    QString summary = QStringLiteral("共 %1 条").arg(m_entries.size());
    if (read.unreadable_lines > 0)
        summary += QStringLiteral("，另有 %1 行无法读取").arg(read.unreadable_lines);
    // An error replaces the whole summary, the count included; entries already read stay listed.
    if (!read.error.empty())
        summary = QStringLiteral("无法读取操作记录：") + qtText(read.error);
    m_ui->标签_操作记录->setText(summary);

    connect(&list, &QTreeWidget::itemSelectionChanged, this, &HistoryWindow::selectionChanged);
    connect(m_ui->按钮_撤销, &QPushButton::clicked, this, [this] {
        if (selectedUndoable()) {
            // The copy is made before accept(), so it is in place when exec() returns.
            m_chosen = *selectedEntry();
            accept();
        }
    });
    connect(m_ui->按钮_恢复快照, &QPushButton::clicked, this, [this] {
        if (const JournalEntry *entry = selectedEntry(); entry && !entry->snapshot.empty()) {
            m_chosen = *entry;
            // Set on this path alone; it is how the caller tells a restore from an undo.
            m_restore = true;
            accept();
        }
    });
    connect(m_ui->按钮_关闭, &QPushButton::clicked, this, &QDialog::reject);
    // Enter closes the window without choosing anything.
    m_ui->按钮_关闭->setDefault(true);
    // No selection signal has come yet, so the buttons get their first state by this call.
    selectionChanged();
}

// Defined here because the unique_ptr needs the complete Ui::HistoryWindow, which the header only
// declares.
HistoryWindow::~HistoryWindow() = default;

std::optional<size_t> HistoryWindow::selectedIndex() const {
    const QList<QTreeWidgetItem *> selected = m_ui->操作记录列表->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.first()->data(0, Qt::UserRole).value<size_t>();
}

// Points into m_entries, which only the constructor fills; null when nothing is selected.
const JournalEntry *HistoryWindow::selectedEntry() const {
    const std::optional<size_t> index = selectedIndex();
    return index ? &m_entries[*index] : nullptr;
}

bool HistoryWindow::selectedUndoable() const {
    const std::optional<size_t> index = selectedIndex();
    return index && m_undoable[*index];
}

void HistoryWindow::selectionChanged() {
    const JournalEntry *entry = selectedEntry();
    m_ui->按钮_撤销->setEnabled(selectedUndoable());
    m_ui->按钮_恢复快照->setEnabled(entry && !entry->snapshot.empty());
}
