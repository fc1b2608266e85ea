#include "ui/domain_window.h"

#include "api/client_state.h"
#include "api/list_records.h"
#include "api/message_texts.h"
#include "api/record_choices.h"
#include "api/record_match.h"
#include "api/record_operations.h"
#include "ui/batch_change.h"
#include "ui/cell_tool_tips.h"
#include "ui/change_flow.h"
#include "ui/change_undo.h"
#include "ui/find_bar.h"
#include "ui/history_window.h"
#include "ui/journaled_change.h"
#include "ui/list_columns.h"
#include "ui/qt_text.h"
#include "ui/record_dialogs.h"
#include "ui/row_activation.h"
#include "ui/row_copy.h"
#include "ui/shown_text.h"
#include "ui/tree_list_view.h"
#include "ui/user_dialogs.h"
#include "ui/window_style.h"
#include "ui/zone_transfer.h"
#include "ui_domain_window.h"

#include <QCursor>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>

using vexora::client_state;

namespace {

// One dialog of a kind at a time: choosing it again brings the open one forward with what was
// typed in it, rather than a blank one in its place. A hidden one is waiting for its change or
// ending: it is not brought back.
bool bringForward(QWidget *dialog) {
    if (!dialog || !dialog->isVisible())
        return false;
    // Only the minimized bit is cleared, so a maximized dialog comes back maximized.
    dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
    dialog->raise();
    dialog->activateWindow();
    return true;
}

QString nothingToUndo() {
    return QStringLiteral("没有可以撤销的操作");
}

} // namespace

DomainWindow::DomainWindow(UserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::DomainWindow>()), m_dialogs(dialogs) {
    m_ui->setupUi(this);
    applyWindowStyle(*this);
    QTreeWidget *tree = m_ui->记录列表;
    setColumnWidths(*tree, {50, 60, 60, 180, 60, 66, 50, 50});
    m_list = std::make_unique<TreeListView>(*tree);
    m_list->setFindColumns({vexora::record_match_columns.begin(), vexora::record_match_columns.end()},
                           vexora::record_type);
    m_list->setKeepSelection(true);
    installRowCopy(*tree, [this] { return m_list->selectedText(); });
    installCellToolTips(*tree);
    QStringList types;
    for (const std::string_view type : vexora::record_types)
        types << qtText(type);
    m_findBar = new FindBar(*tree, *m_list, types);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("右键菜单_管理域名"));
    m_menu->addActions(
        {m_ui->菜单项_修改记录, m_ui->菜单项_添加记录, m_ui->菜单项_删除记录, m_ui->菜单项_禁用, m_ui->菜单项_启用});
    // The list's keys, so the menu teaches them; they work with the menu closed through the list.
    m_menu->addSeparator();
    m_menu->addActions({m_ui->菜单项_复制, m_ui->菜单项_全选, m_ui->菜单项_查找, m_ui->菜单项_刷新});
    // The zone as a whole, whatever is selected; its keys work with the menu closed too.
    m_menu->addSeparator();
    const QList<QAction *> zoneItems{m_ui->菜单项_导出区域文件, m_ui->菜单项_导入区域文件, m_ui->菜单项_操作记录};
    m_menu->addActions(zoneItems);
    addActions(zoneItems);
    m_menu->addAction(m_ui->菜单项_撤销);
    showShortcutsAndReasons(*m_menu);
    connect(m_ui->菜单项_导出区域文件, &QAction::triggered, this, [this] { exportZoneFile(m_dialogs, this); });
    connect(m_ui->菜单项_导入区域文件, &QAction::triggered, this, &DomainWindow::importZone);
    connect(m_ui->菜单项_操作记录, &QAction::triggered, this, &DomainWindow::showHistory);
    connect(m_ui->菜单项_撤销, &QAction::triggered, this, &DomainWindow::undoLast);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this), &QShortcut::activated, this,
            &DomainWindow::undoLast);
    connect(m_ui->菜单项_复制, &QAction::triggered, this, [this] { copyRows(m_list->selectedText()); });
    connect(m_ui->菜单项_全选, &QAction::triggered, tree, &QTreeWidget::selectAll);
    connect(m_ui->菜单项_查找, &QAction::triggered, m_findBar, &FindBar::open);
    connect(m_ui->菜单项_刷新, &QAction::triggered, this, &DomainWindow::refresh);

    connect(tree, &QWidget::customContextMenuRequested, this, &DomainWindow::showRecordMenu);
    connect(m_ui->菜单项_修改记录, &QAction::triggered, this, &DomainWindow::openModifyDialog);
    connect(m_ui->菜单项_添加记录, &QAction::triggered, this, &DomainWindow::openAddDialog);
    connect(m_ui->菜单项_删除记录, &QAction::triggered, this, &DomainWindow::deleteRecord);
    connect(m_ui->菜单项_禁用, &QAction::triggered, this, &DomainWindow::disableRecord);
    connect(m_ui->菜单项_启用, &QAction::triggered, this, &DomainWindow::enableRecord);

    installRowActivation(*tree, [this] { openModifyDialog(); });
    // Adding without an empty strip of list to right-click, however long the zone.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Insert), QKeySequence(Qt::CTRL | Qt::Key_N)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &DomainWindow::openAddDialog);

    // Controls in the service's name are shown escaped, as in the cells.
    setWindowTitle(QStringLiteral("Vexora 客户端  -  ") + shownText(qtText(client_state().domain_name)));
    refreshRecords(client_state().domain_id);
}

// Defined here because the unique_ptr to Ui::DomainWindow needs the complete type to delete it,
// and that type comes from the generated header included above.
DomainWindow::~DomainWindow() = default;

TreeListView &DomainWindow::recordList() {
    return *m_list;
}

AddRecordDialog *DomainWindow::addDialog() const {
    return m_addDialog;
}

ModifyRecordDialog *DomainWindow::modifyDialog() const {
    return m_modifyDialog;
}

QMenu &DomainWindow::recordMenu() {
    return *m_menu;
}

void DomainWindow::refreshRecords(const std::string &domainId, ChangeEnd after) {
    refetchList(
        m_dialogs, this, *m_list,
        [&](vexora::RowSink &rows) {
            return vexora::list_records(domainId, rows, vexora::ListReading::as_stated, rejectionAfter(after));
        },
        vexora::texts::record_list_failed, after);
}

void DomainWindow::changeRecord(const std::function<std::string()> &change, std::string_view successText) {
    const ChangeEnd end = runChange(m_dialogs, this, change, successText);
    if (listChanged(end))
        refreshRecords(client_state().domain_id, end);
}

void DomainWindow::importZone() {
    if (importZoneFile(m_dialogs, this))
        refreshRecords(client_state().domain_id);
}

void DomainWindow::showHistory() {
    HistoryWindow history(client_state().domain_id, this);
    if (history.exec() == QDialog::Accepted && history.chosen() &&
        carryOutHistoryChoice(m_dialogs, this, *history.chosen(), history.restoreChosen()))
        refreshRecords(client_state().domain_id);
}

void DomainWindow::undoLast() {
    const std::optional<vexora::zone::UndoTarget> last = lastWindowsUndo();
    if (!last) {
        m_dialogs.inform(this, nothingToUndo());
        return;
    }
    if (undoChange(m_dialogs, this, *last))
        refreshRecords(client_state().domain_id);
}

void DomainWindow::keyPressEvent(QKeyEvent *event) {
    // Keys the list leaves unhandled arrive here. Escape does not close the window: only its close
    // control does.
    if (event->key() == Qt::Key_Escape)
        event->accept();
    else if (event->key() == Qt::Key_Delete && m_list->selectedRow() != -1)
        deleteRecord();
    else if (event->key() == Qt::Key_F5)
        refresh();
    else
        QDialog::keyPressEvent(event);
}

void DomainWindow::refresh() {
    const vexora::ClientState &state = client_state();
    if (!state.account.empty() && !state.password.empty())
        refreshRecords(state.domain_id);
}

void DomainWindow::showRecordMenu() {
    const QList<int> rows = m_list->selectedRows();
    const bool selected = !rows.isEmpty();
    // Of "禁用" and "启用", those that change some selected record.
    bool anyDisabled = false, anyEnabled = false;
    const QString disabled = qtText(vexora::texts::record_disabled);
    for (const int row : rows)
        (m_list->cell(row, vexora::record_status) == disabled ? anyDisabled : anyEnabled) = true;
    m_ui->菜单项_添加记录->setVisible(!selected);
    m_ui->菜单项_修改记录->setVisible(rows.size() == 1);
    m_ui->菜单项_删除记录->setVisible(selected);
    m_ui->菜单项_禁用->setVisible(anyEnabled);
    m_ui->菜单项_启用->setVisible(anyDisabled);
    m_ui->菜单项_复制->setEnabled(selected);
    const std::optional<vexora::zone::UndoTarget> last = lastWindowsUndo();
    m_ui->菜单项_撤销->setEnabled(last.has_value());
    m_ui->菜单项_撤销->setToolTip(last ? entryTitle(last->entry) : nothingToUndo());
    m_menu->exec(QCursor::pos());
}

// The braces fill JournalRecord by position: present, id, host, type, line, value, mx, ttl,
// enabled. The middle seven are all texts, so swapping two of them would still compile and would
// put them in the wrong fields.
vexora::zone::JournalRecord DomainWindow::rowRecord(int row) const {
    const auto cell = [&](int column) { return utf8Text(m_list->cell(row, column)); };
    return {true,
            cell(vexora::record_id),
            cell(vexora::record_host),
            cell(vexora::record_type),
            cell(vexora::record_line),
            cell(vexora::record_value),
            cell(vexora::record_mx),
            cell(vexora::record_ttl),
            m_list->cell(row, vexora::record_status) != qtText(vexora::texts::record_disabled)};
}

// Copies the selected rows before anything is sent. The change callbacks run on the worker thread,
// where the tree widget must not be read, and look their record up here by id. Of two rows with
// the same id, emplace keeps the first.
std::map<std::string, vexora::zone::JournalRecord> DomainWindow::selectedListed() const {
    std::map<std::string, vexora::zone::JournalRecord> records;
    for (const int row : m_list->selectedRows())
        records.emplace(utf8Text(m_list->cell(row, vexora::record_id)), rowRecord(row));
    return records;
}

// Searches by id because the list may have been fetched again while the modify dialog was open,
// which can move the record to another row.
vexora::zone::JournalRecord DomainWindow::listedRecord(const std::string &id) const {
    const QString wanted = qtText(id);
    for (int row = 0; row < m_list->rowCount(); ++row)
        if (m_list->cell(row, vexora::record_id) == wanted)
            return rowRecord(row);
    // No longer listed: known by its id alone.
    vexora::zone::JournalRecord record;
    // With host and type left empty, a modify entry that has this record as its earlier state is
    // not undoable: undoable() asks for both.
    record.present = true;
    record.id = id;
    return record;
}

// When skip is given, skipped must point to a counter; it is added to, not reset, so the caller
// starts it at 0. Five selected rows of which two are skipped give three records and a count of 2.
std::vector<BatchRecord> DomainWindow::selectedRecords(const std::function<bool(int)> &skip, int *skipped) const {
    std::vector<BatchRecord> records;
    for (const int row : m_list->selectedRows()) {
        if (skip && skip(row)) {
            ++*skipped;
            continue;
        }
        records.push_back({utf8Text(m_list->cell(row, vexora::record_id)), m_list->cell(row, vexora::record_host),
                           m_list->cell(row, vexora::record_type)});
    }
    return records;
}

void DomainWindow::changeSelectedRecords(const QString &title, const std::vector<BatchRecord> &records,
                                         const std::function<std::string(const std::string &)> &change,
                                         std::string_view successText, int alreadySo, const QString &alreadyState) {
    if (records.empty())
        return;
    // One row: the single change with its stated message and refresh.
    if (records.size() == 1 && alreadySo == 0) {
        const std::string id = records.front().id;
        changeRecord([&] { return change(id); }, successText);
        return;
    }
    BatchOutcome outcome = runBatchChange(
        this, title, records, [&](const BatchRecord &record) { return change(record.id); }, successText);
    outcome.alreadySo = alreadySo;
    outcome.alreadyState = alreadyState;
    m_dialogs.inform(this, batchSummary(outcome));
    if (outcome.succeeded > 0 || !outcome.unknown.isEmpty())
        refreshRecords(client_state().domain_id, outcome.unknown.isEmpty() ? ChangeEnd::succeeded : ChangeEnd::unknown);
}

// itemText serves twice: as the title of the progress box and as the state the summary names for
// rows that were already so.
void DomainWindow::setRecordStatus(const char *status, const QString &itemText, bool disabling) {
    const std::string domainId = client_state().domain_id;
    const QString disabled = qtText(vexora::texts::record_disabled);
    int alreadySo = 0;
    // A row is skipped when its state is the wanted one. When disabling, a disabled row compares
    // true with true and is skipped, while an enabled one compares false with true and is sent.
    // When enabling, an enabled row compares false with false and is skipped.
    const std::vector<BatchRecord> records = selectedRecords(
        [&](int row) { return (m_list->cell(row, vexora::record_status) == disabled) == disabling; }, &alreadySo);
    changeSelectedRecords(
        itemText, records,
        [&, listed = selectedListed()](const std::string &id) {
            // Both sides start from the same listed copy, so they differ at most in enabled. at()
            // finds every id because records and listed come from the same selection, with no
            // exchange between the two reads.
            vexora::zone::RecordChange change{status, listed.at(id), listed.at(id)};
            change.after.enabled = !disabling;
            return sendRecordChange(domainId, change);
        },
        vexora::texts::status_set, alreadySo, itemText);
}

void DomainWindow::disableRecord() {
    // The word is also the journal's action, and undoable() accepts only the names it knows;
    // another spelling would leave the change without an undo.
    setRecordStatus("disable", m_ui->菜单项_禁用->text(), true);
}

void DomainWindow::enableRecord() {
    setRecordStatus("enable", m_ui->菜单项_启用->text(), false);
}

void DomainWindow::deleteRecord() {
    const QList<int> rows = m_list->selectedRows();
    if (rows.isEmpty())
        return;
    const QString question =
        rows.size() > 1 ? QStringLiteral("您确定删除选中的 %1 条记录吗?").arg(rows.size())
                        : QStringLiteral("您确定删除 ") + shownText(m_list->cell(rows.first(), vexora::record_type)) +
                              QStringLiteral(" 记录 ") + shownText(m_list->cell(rows.first(), vexora::record_host)) +
                              QStringLiteral(" 吗?");
    if (!m_dialogs.ask(this, question))
        return;
    const std::string domainId = client_state().domain_id;
    changeSelectedRecords(
        m_ui->菜单项_删除记录->text(), selectedRecords(),
        [&, listed = selectedListed()](const std::string &id) {
            // The last part stays empty because nothing remains after a removal. The full listed
            // record goes in as the earlier state, from which an undo creates it again.
            return sendRecordChange(domainId, {"remove", listed.at(id), {}});
        },
        vexora::texts::record_removed);
}

void DomainWindow::openAddDialog() {
    if (bringForward(m_addDialog))
        return;
    // Fixes the domain at the moment the dialog opens; addRecord reads it back from here when the
    // entry arrives.
    client_state().add_domain_id = client_state().domain_id;
    m_addDialog = new AddRecordDialog(this);
    // The connection lasts as long as the dialog, so one shown again after a failed change can
    // deliver a corrected entry through the same path.
    connect(m_addDialog, &RecordDialog::entered, this, &DomainWindow::addRecord);
    m_addDialog->show();
}

void DomainWindow::openModifyDialog() {
    const QList<int> rows = m_list->selectedRows();
    if (rows.size() != 1)
        return;
    // The stored record stays the open dialog's: its OK reads them.
    if (bringForward(m_modifyDialog))
        return;
    const int row = rows.first();
    vexora::ClientState &state = client_state();
    state.modify_domain_id = state.domain_id;
    state.modify_record_id = utf8Text(m_list->cell(row, vexora::record_id));
    state.modify_row = row;
    RecordEntry cells;
    // The cells are taken without shownText, whose escaping is meant for display: these texts are
    // there to be edited and sent back.
    cells.line = utf8Text(m_list->cell(row, vexora::record_line));
    cells.host = utf8Text(m_list->cell(row, vexora::record_host));
    cells.value = utf8Text(m_list->cell(row, vexora::record_value));
    cells.type = utf8Text(m_list->cell(row, vexora::record_type));
    cells.mx = utf8Text(m_list->cell(row, vexora::record_mx));
    cells.ttl = utf8Text(m_list->cell(row, vexora::record_ttl));
    m_modifyDialog = new ModifyRecordDialog(cells, this);
    connect(m_modifyDialog, &RecordDialog::entered, this, &DomainWindow::modifyRecord);
    m_modifyDialog->show();
}

void DomainWindow::addRecord(const RecordEntry &e) {
    const std::string domainId = client_state().add_domain_id;
    finishRecordDialog(
        m_addDialog,
        [&] {
            // There is no earlier state, and the id is empty because the record has none yet. An
            // undo therefore finds the new record by host, type, value and line.
            return sendRecordChange(domainId, {"create", {}, {true, {}, e.host, e.type, e.line, e.value, e.mx, e.ttl}});
        },
        vexora::texts::record_added, domainId);
}

void DomainWindow::modifyRecord(const RecordEntry &e) {
    const vexora::ClientState &state = client_state();
    // Both ids are copied so that the worker thread reads locals instead of the shared client
    // state.
    const std::string domainId = state.modify_domain_id, recordId = state.modify_record_id;
    finishRecordDialog(
        m_modifyDialog,
        [&, before = listedRecord(recordId)] {
            // before was captured ahead of the exchange, while the list still held its rows. Its
            // enabled flag is carried over, so editing a disabled record is recorded as leaving it
            // disabled.
            return sendRecordChange(
                domainId,
                {"modify", before, {true, recordId, e.host, e.type, e.line, e.value, e.mx, e.ttl, before.enabled}});
        },
        vexora::texts::record_modified, domainId);
}

void DomainWindow::finishRecordDialog(RecordDialog *dialog, const std::function<std::string()> &change,
                                      std::string_view successText, const std::string &domainId) {
    const QPointer<RecordDialog> guard(dialog);
    // After an unknown end the dialog closes too: sent again, the change could be made twice.
    const ChangeEnd end = runChange(m_dialogs, this, change, successText);
    if (listChanged(end))
        refreshRecords(domainId, end);
    if (!guard)
        return;
    if (dialogDone(end))
        guard->accept();
    else
        guard->show();
}
