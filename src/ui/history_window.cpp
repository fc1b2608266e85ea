#include "history_window.h"

#include "api/message_texts.h"
#include "change_undo.h"
#include "journaled_change.h"
#include "list_columns.h"
#include "qt_text.h"
#include "shown_text.h"
#include "ui_history_window.h"
#include "window_style.h"

#include <QDateTime>
#include <QPushButton>
#include <QTreeWidget>

using vexora::zone::JournalEntry;
using vexora::zone::JournalRecord;
using vexora::zone::JournalResult;

namespace {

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
    return QStringLiteral("未完成");
}

// Local time, to the second; the stored text when it is none.
QString timeText(const std::string &time) {
    const QDateTime at = QDateTime::fromString(qtText(time), Qt::ISODate);
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : qtText(time);
}

QTreeWidgetItem *entryRow(const JournalEntry &entry) {
    const JournalRecord &before = entry.before, &after = entry.after;
    const JournalRecord &record = after.present && !after.host.empty() ? after : before;
    QString value = qtText(record.value);
    if (before.present && after.present && !before.value.empty() && !after.value.empty() && before.value != after.value)
        value = qtText(before.value) + QStringLiteral(" -> ") + qtText(after.value);
    const std::string_view shown = vexora::zone::shown_message(entry);
    const std::string message(shown.empty() ? std::string_view(entry.snapshot) : shown);
    QStringList cells{timeText(entry.time),
                      resultText(entry.result),
                      actionText(entry.action),
                      qtText(entry.domain),
                      qtText(record.host),
                      qtText(record.type),
                      value,
                      qtText(entry.program),
                      qtText(message)};
    for (QString &cell : cells)
        cell = shownText(cell);
    return new QTreeWidgetItem(cells);
}

} // namespace

HistoryWindow::HistoryWindow(const std::string &domainId, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::HistoryWindow>()) {
    m_ui->setupUi(this);
    applyWindowStyle(*this);
    QTreeWidget &list = *m_ui->操作记录列表;
    setColumnWidths(list, {120, 56, 70, 90, 60, 56, 100, 90, 120});

    const std::string path = windowsJournalPath();
    const vexora::zone::JournalScan read =
        path.empty() ? vexora::zone::JournalScan{}
                     : vexora::zone::scan_undoable(path, [&](JournalEntry &&entry, bool undoable) {
                           if (domainId.empty() || entry.domain_id == domainId) {
                               m_entries.push_back(std::move(entry));
                               m_undoable.push_back(undoable);
                           }
                           return true;
                       });
    QList<QTreeWidgetItem *> rows;
    for (const JournalEntry &entry : m_entries)
        rows << entryRow(entry);
    list.addTopLevelItems(rows);

    QString summary = QStringLiteral("共 %1 条").arg(m_entries.size());
    if (read.unreadable_lines > 0)
        summary += QStringLiteral("，另有 %1 行无法读取").arg(read.unreadable_lines);
    if (!read.error.empty())
        summary = QStringLiteral("无法读取操作记录：") + qtText(read.error);
    m_ui->标签_操作记录->setText(summary);

    connect(&list, &QTreeWidget::itemSelectionChanged, this, &HistoryWindow::selectionChanged);
    connect(m_ui->按钮_撤销, &QPushButton::clicked, this, [this] {
        if (selectedUndoable()) {
            m_chosen = *selectedEntry();
            accept();
        }
    });
    connect(m_ui->按钮_恢复快照, &QPushButton::clicked, this, [this] {
        if (const JournalEntry *entry = selectedEntry(); entry && !entry->snapshot.empty()) {
            m_chosen = *entry;
            m_restore = true;
            accept();
        }
    });
    connect(m_ui->按钮_关闭, &QPushButton::clicked, this, &QDialog::reject);
    m_ui->按钮_关闭->setDefault(true);
    selectionChanged();
}

HistoryWindow::~HistoryWindow() = default;

const JournalEntry *HistoryWindow::selectedEntry() const {
    const QList<QTreeWidgetItem *> selected = m_ui->操作记录列表->selectedItems();
    const int row = selected.isEmpty() ? -1 : m_ui->操作记录列表->indexOfTopLevelItem(selected.first());
    return row < 0 ? nullptr : &m_entries[static_cast<size_t>(row)];
}

bool HistoryWindow::selectedUndoable() const {
    const QList<QTreeWidgetItem *> selected = m_ui->操作记录列表->selectedItems();
    const int row = selected.isEmpty() ? -1 : m_ui->操作记录列表->indexOfTopLevelItem(selected.first());
    return row >= 0 && m_undoable[static_cast<size_t>(row)];
}

void HistoryWindow::selectionChanged() {
    const JournalEntry *entry = selectedEntry();
    m_ui->按钮_撤销->setEnabled(selectedUndoable());
    m_ui->按钮_恢复快照->setEnabled(entry && !entry->snapshot.empty());
}
