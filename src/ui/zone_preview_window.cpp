/*
 * Makes the plans for a zone file and shows one as change rows, problem rows and counts until the
 * user accepts or cancels. plan() alone decides which plan counts; the counts, the buttons and the
 * caller after acceptance go by it. Toggling the removal box builds the rows anew through
 * showPlan(), while ticking a conflict recomputes only the undo's plan and the counts, so the
 * ticks stay. Rows are built without a view off the GUI thread, then handed to the lists on it.
 */
#include "ui/zone_preview_window.h"

#include "api/message_texts.h"
#include "ui/cell_tool_tips.h"
#include "ui/list_columns.h"
#include "ui/qt_text.h"
#include "ui/reason_text.h"
#include "ui/shown_text.h"
#include "ui/tree_list_view.h"
#include "ui/user_dialogs.h"
#include "ui/window_style.h"
#include "ui_zone_preview_window.h"
#include "zone/record_change.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

using vexora::zone::JournalRecord;
using vexora::zone::PlannedChange;

namespace {

// A long value or reason is cut here (its whole text is its tool tip), so the columns after it stay
// in view.
constexpr int widest_column = 320;

// The cells of the record list for a record: id, line, host, value, type, MX priority, TTL, status.
QStringList recordCells(const JournalRecord &r) {
    return {qtText(r.id),   qtText(r.line),
            qtText(r.host), qtText(r.value),
            qtText(r.type), qtText(r.mx),
            qtText(r.ttl),  qtText(r.enabled ? vexora::texts::record_enabled : vexora::texts::record_disabled)};
}

// A row of the change list: its kind, then the record's cells; what a modification changes as
// "old → new".
QTreeWidgetItem *changeRow(const PlannedChange &change) {
    // A change can take several requests, such as a creation followed by disabling the new record,
    // so the state before comes from the first and the state after from the last. There must be at
    // least one.
    const std::vector<vexora::zone::RecordChange> requests = vexora::zone::planned_requests(change);
    const QStringList before = recordCells(requests.front().before), after = recordCells(requests.back().after);
    QStringList cells;
    switch (change.kind) {
    case PlannedChange::Kind::create:
        cells << QStringLiteral("新增");
        for (const QString &cell : after)
            cells << shownText(cell);
        break;
    case PlannedChange::Kind::remove:
        cells << QStringLiteral("删除");
        for (const QString &cell : before)
            cells << shownText(cell);
        break;
    case PlannedChange::Kind::modify:
        cells << QStringLiteral("修改");
        for (qsizetype c = 0; c < before.size(); ++c)
            cells << changedText(before[c], after[c]);
        break;
    }
    return new QTreeWidgetItem(cells);
}

// A conflict of an undo: "冲突" (a box to tick), then each cell as the record is now → as the undo
// makes it ("无" where there is none).
QTreeWidgetItem *conflictRow(const vexora::zone::UndoStep &step) {
    const auto cells = [](const JournalRecord &r) {
        // Eight is the number of cells recordCells gives; the loop below walks both lists by one
        // index, so the two must change together.
        return r.present ? recordCells(r) : QStringList(8, QString()).replaceInStrings(QString(), QStringLiteral("无"));
    };
    const QStringList now = cells(step.now), undone = cells(step.undone);
    QStringList shown{QStringLiteral("冲突")};
    for (qsizetype c = 0; c < now.size(); ++c)
        shown << changedText(now[c], undone[c]);
    auto *row = new QTreeWidgetItem(shown);
    // The tick lives in column 0, where undoChoiceChanged reads it. Starting unticked agrees with
    // the constructor, which computes the undo with no choice made.
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Unchecked);
    row->setToolTip(0, QStringLiteral("这条记录在这次操作之后又被修改或删除过；勾选后撤销才会改动它"));
    return row;
}

QTreeWidgetItem *problemRow(int line, const QString &kind, const std::string &record,
                            const vexora::zone::Reason &reason) {
    return new QTreeWidgetItem(
        {line > 0 ? QString::number(line) : QString(), kind, shownText(qtText(record)), reasonText(reason)});
}

} // namespace

// Both plans are made up front, so that toggling the removal box only picks one. listed is moved
// into the result last, because both calls of make_plan still read it.
PlannedZone planZone(vexora::RowTable listed, const vexora::zone::ZoneRead &file) {
    PlannedZone zone;
    zone.kept = vexora::zone::make_plan(file, listed, {.prune = false});
    zone.pruned = vexora::zone::make_plan(file, listed, {.prune = true});
    zone.listed = std::move(listed);
    return zone;
}

ZonePreviewWindow::ZonePreviewWindow(UserDialogs &dialogs, const QString &caption, PlannedZone zone, Removal removal,
                                     QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ZonePreviewWindow>()), m_dialogs(dialogs), m_zone(std::move(zone)) {
    m_ui->setupUi(this);
    applyResizableWindowStyle(*this);
    setWindowTitle(caption);
    installCellToolTips(*m_ui->变更列表);
    installCellToolTips(*m_ui->问题列表);
    QCheckBox &prune = *m_ui->复选框_删除文件中没有的记录;
    if (m_zone.undo) {
        // Needed before the first showPlan(), since plan() returns this member for an undo; the
        // empty choice means no conflict is ticked yet.
        m_chosenUndo = vexora::zone::undo_changes(*m_zone.undo, {});
        connect(m_ui->变更列表, &QTreeWidget::itemChanged, this, &ZonePreviewWindow::undoChoiceChanged);
    }
    // Ticked before toggled is connected, so that this does not build the rows once more ahead of
    // the showPlan() below.
    if (removal == Removal::always) {
        prune.setChecked(true);
        prune.hide();
    }
    connect(&prune, &QCheckBox::toggled, this, &ZonePreviewWindow::showPlan);
    connect(m_ui->按钮_应用, &QPushButton::clicked, this, &ZonePreviewWindow::confirmApply);
    connect(m_ui->按钮_取消, &QPushButton::clicked, this, &QDialog::reject);
    m_ui->按钮_取消->setDefault(true);
    showPlan();
}

ZonePreviewWindow::~ZonePreviewWindow() {
    // Freeing a large plan's rows with the window takes longer than a frame.
    replaceTopLevelRows(*m_ui->变更列表, {});
}

// The reference points into the window and must not outlive it; after a toggle of the box it may
// name the plan no longer shown. For an undo the box is not consulted at all.
const vexora::zone::ZonePlan &ZonePreviewWindow::plan() const {
    if (m_zone.undo)
        return m_chosenUndo;
    return m_ui->复选框_删除文件中没有的记录->isChecked() ? m_zone.pruned : m_zone.kept;
}

bool ZonePreviewWindow::canApply() const {
    return plan().errors.empty() && !plan().changes.empty();
}

void ZonePreviewWindow::confirmApply() {
    if (const std::optional<vexora::zone::Reason> &limit = plan().removal_limit) {
        const QString question =
            removalLimitText(*limit) + QStringLiteral("。确实要删除这 %1 条记录吗?").arg(limit->number);
        if (!m_dialogs.ask(this, question))
            return;
    }
    accept();
}

void ZonePreviewWindow::showPlan() {
    // Taken before the work leaves the GUI thread, since plan() reads the check box.
    const vexora::zone::ZonePlan &shown = plan();
    // A large plan's rows take seconds to make: they are made as rows of no view off the GUI thread.
    QList<QTreeWidgetItem *> rows, problems;
    runOffGuiThread([&] {
        rows.reserve(static_cast<qsizetype>(shown.changes.size()));
        // An undo's rows follow its steps, not the plan's changes: an unticked conflict is not
        // among the changes and still needs its row. Row r is step r, and undoChoiceChanged relies
        // on that.
        if (m_zone.undo) {
            for (const vexora::zone::UndoStep &step : m_zone.undo->steps)
                rows << (step.conflict ? conflictRow(step) : changeRow(step.change));
        } else {
            for (const PlannedChange &change : shown.changes)
                rows << changeRow(change);
        }
        for (const vexora::zone::LineError &error : shown.errors)
            problems << problemRow(error.file_line, QStringLiteral("错误"), {}, error.reason);
        for (const vexora::zone::SkippedRecord &skipped : shown.skipped)
            problems << problemRow(skipped.file_line, QStringLiteral("跳过"), skipped.record, skipped.reason);
        for (const vexora::zone::LineWarning &warning : shown.warnings)
            problems << problemRow(warning.file_line, QStringLiteral("警告"), {}, warning.reason);
    });
    // An itemChanged sent while the rows are exchanged would make undoChoiceChanged compute the
    // undo from a half-filled list.
    const QSignalBlocker quiet(m_ui->变更列表);
    for (const auto &[list, filled] : {std::pair(m_ui->变更列表, &rows), std::pair(m_ui->问题列表, &problems)}) {
        QTreeWidget *tree = list; // a structured binding is no capture for clang 14
        replaceTopLevelRows(*tree, *filled, [tree] { fitColumnsToText(*tree, widest_column); });
    }

    showSummary();
}

// Gathers one flag per row in step order; a row without a box reads as unticked. With three steps,
// the second a ticked conflict, chosen is {false, true, false}. Connected only for an undo, so
// m_zone.undo holds a value here.
void ZonePreviewWindow::undoChoiceChanged() {
    std::vector<bool> chosen;
    for (int r = 0; r < m_ui->变更列表->topLevelItemCount(); ++r)
        chosen.push_back(m_ui->变更列表->topLevelItem(r)->checkState(0) == Qt::Checked);
    m_chosenUndo = vexora::zone::undo_changes(*m_zone.undo, chosen);
    showSummary();
}

void ZonePreviewWindow::showSummary() {
    const vexora::zone::ZonePlan &shown = plan();
    int created = 0, modified = 0, removed = 0;
    // The conditional yields one of the three counters itself, not a copy, so the increment lands
    // in it; what is neither a creation nor a modification counts as a removal.
    for (const PlannedChange &change : shown.changes)
        ++(change.kind == PlannedChange::Kind::create   ? created
           : change.kind == PlannedChange::Kind::modify ? modified
                                                        : removed);
    const size_t errors = shown.errors.size();
    QString summary;
    if (errors > 0)
        summary = QStringLiteral("文件有 %1 处错误，不能应用").arg(errors);
    else if (shown.changes.empty())
        summary = QStringLiteral("没有变更：不变 %1 条").arg(shown.unchanged);
    else
        summary = QStringLiteral("新增 %1 条，修改 %2 条，删除 %3 条；不变 %4 条")
                      .arg(created)
                      .arg(modified)
                      .arg(removed)
                      .arg(shown.unchanged);
    if (errors == 0 && shown.kept > 0)
        summary += QStringLiteral("；文件中没有的 %1 条保留").arg(shown.kept);
    if (!shown.skipped.empty())
        summary += QStringLiteral("；跳过 %1 行").arg(shown.skipped.size());
    // Counts every conflict, ticked or not, so this number stays while the counts before it follow
    // the ticks.
    if (m_zone.undo) {
        const auto conflicts = std::count_if(m_zone.undo->steps.begin(), m_zone.undo->steps.end(),
                                             [](const vexora::zone::UndoStep &step) { return step.conflict; });
        if (conflicts > 0)
            summary += QStringLiteral("；冲突 %1 条（之后又被改动过，勾选的才会发送）").arg(conflicts);
    }
    // Above the counts, where it is read first: what goes past the removal limit.
    if (shown.removal_limit)
        summary = QStringLiteral("注意：") + removalLimitText(*shown.removal_limit) + QLatin1Char('\n') + summary;
    m_ui->标签_统计->setText(summary);

    // A file that cannot be planned offers nothing to apply.
    m_ui->按钮_应用->setVisible(errors == 0);
    // With no errors and nothing to change the button stays visible but greyed; for an undo,
    // ticking a conflict can enable it.
    m_ui->按钮_应用->setEnabled(canApply());
}
