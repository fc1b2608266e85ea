#include "domain_window.h"

#include "api/client_state.h"
#include "api/list_records.h"
#include "api/message_texts.h"
#include "api/record_operations.h"
#include "change_flow.h"
#include "list_columns.h"
#include "qt_text.h"
#include "record_dialogs.h"
#include "row_copy.h"
#include "tree_list_view.h"
#include "ui_domain_window.h"
#include "user_dialogs.h"
#include "window_style.h"

#include <QCursor>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

using vexora::client_state;

DomainWindow::DomainWindow(UserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::DomainWindow>()), m_dialogs(dialogs) {
    m_ui->setupUi(this);
    applyWindowStyle(*this);
    QTreeWidget *tree = m_ui->记录列表;
    setColumnWidths(*tree, {50, 60, 60, 180, 60, 66, 50, 50});
    m_list = std::make_unique<TreeListView>(*tree);
    installRowCopy(*tree);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("右键菜单_管理域名"));
    m_menu->addActions(
        {m_ui->菜单项_修改记录, m_ui->菜单项_添加记录, m_ui->菜单项_删除记录, m_ui->菜单项_禁用, m_ui->菜单项_启用});

    connect(tree, &QWidget::customContextMenuRequested, this, &DomainWindow::showRecordMenu);
    connect(m_ui->菜单项_修改记录, &QAction::triggered, this, &DomainWindow::openModifyDialog);
    connect(m_ui->菜单项_添加记录, &QAction::triggered, this, &DomainWindow::openAddDialog);
    connect(m_ui->菜单项_删除记录, &QAction::triggered, this, &DomainWindow::deleteRecord);
    connect(m_ui->菜单项_禁用, &QAction::triggered, this, &DomainWindow::disableRecord);
    connect(m_ui->菜单项_启用, &QAction::triggered, this, &DomainWindow::enableRecord);

    connect(tree, &QTreeWidget::itemDoubleClicked, this, &DomainWindow::openModifyDialog);

    setWindowTitle(QStringLiteral("Vexora 客户端  -  ") + qtText(client_state().domain_name));
    refreshRecords(client_state().domain_id);
}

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

void DomainWindow::refreshRecords(const std::string &domainId) {
    refetchList(
        m_dialogs, this, *m_list, [&](vexora::ListView &rows) { return vexora::list_records(domainId, rows); },
        vexora::texts::record_list_failed);
}

void DomainWindow::changeRecord(const std::function<std::string()> &change, std::string_view successText) {
    if (runChange(m_dialogs, this, change, successText))
        refreshRecords(client_state().domain_id);
}

void DomainWindow::keyPressEvent(QKeyEvent *event) {
    // Keys the list leaves unhandled arrive here. Escape does not close the window: only its close
    // control does.
    const vexora::ClientState &state = client_state();
    if (event->key() == Qt::Key_Escape)
        event->accept();
    else if (event->key() == Qt::Key_Delete && m_list->selectedRow() != -1)
        deleteRecord();
    else if (event->key() == Qt::Key_F5 && !state.account.empty() && !state.password.empty())
        refreshRecords(state.domain_id);
    else
        QDialog::keyPressEvent(event);
}

void DomainWindow::showRecordMenu() {
    const int row = m_list->selectedRow();
    const bool selected = row != -1;
    m_ui->菜单项_添加记录->setVisible(!selected);
    m_ui->菜单项_修改记录->setVisible(selected);
    m_ui->菜单项_删除记录->setVisible(selected);
    const bool disabled = selected && m_list->cell(row, 7) == qtText(vexora::texts::record_disabled);
    m_ui->菜单项_禁用->setVisible(selected && !disabled);
    m_ui->菜单项_启用->setVisible(selected && disabled);
    m_menu->exec(QCursor::pos());
}

void DomainWindow::setRecordStatus(const char *status) {
    const int row = m_list->selectedRow();
    if (row == -1)
        return;
    const std::string id = utf8Text(m_list->cell(row, 0));
    const std::string domainId = client_state().domain_id;
    changeRecord([&] { return vexora::set_record_status(domainId, id, status); }, vexora::texts::status_set);
}

void DomainWindow::disableRecord() {
    setRecordStatus("disable");
}

void DomainWindow::enableRecord() {
    setRecordStatus("enable");
}

void DomainWindow::deleteRecord() {
    const int row = m_list->selectedRow();
    if (row == -1)
        return;
    const QString question = QStringLiteral("您确定删除 ") + m_list->cell(row, 4) + QStringLiteral(" 记录 ") +
                             m_list->cell(row, 2) + QStringLiteral(" 吗?");
    if (!m_dialogs.ask(this, question))
        return;
    const std::string id = utf8Text(m_list->cell(m_list->selectedRow(), 0));
    const std::string domainId = client_state().domain_id;
    changeRecord([&] { return vexora::remove_record(domainId, id); }, vexora::texts::record_removed);
}

void DomainWindow::openAddDialog() {
    client_state().add_domain_id = client_state().domain_id;
    // One dialog of a kind at a time: a second choice starts over from the menu's values.
    delete m_addDialog;
    m_addDialog = new AddRecordDialog(this);
    connect(m_addDialog, &RecordDialog::entered, this, &DomainWindow::addRecord);
    m_addDialog->show();
}

void DomainWindow::openModifyDialog() {
    const int row = m_list->selectedRow();
    if (row == -1)
        return;
    vexora::ClientState &state = client_state();
    state.modify_domain_id = state.domain_id;
    state.modify_record_id = utf8Text(m_list->cell(row, 0));
    state.modify_row = row;
    RecordEntry cells;
    cells.line = utf8Text(m_list->cell(row, 1));
    cells.host = utf8Text(m_list->cell(row, 2));
    cells.value = utf8Text(m_list->cell(row, 3));
    cells.type = utf8Text(m_list->cell(row, 4));
    cells.mx = utf8Text(m_list->cell(row, 5));
    cells.ttl = utf8Text(m_list->cell(row, 6));
    delete m_modifyDialog;
    m_modifyDialog = new ModifyRecordDialog(cells, this);
    connect(m_modifyDialog, &RecordDialog::entered, this, &DomainWindow::modifyRecord);
    m_modifyDialog->show();
}

void DomainWindow::addRecord(const RecordEntry &e) {
    const std::string domainId = client_state().add_domain_id;
    finishRecordDialog(
        m_addDialog, [&] { return vexora::create_record(domainId, e.host, e.type, e.line, e.value, e.mx, e.ttl); },
        vexora::texts::record_added, domainId);
}

void DomainWindow::modifyRecord(const RecordEntry &e) {
    const vexora::ClientState &state = client_state();
    const std::string domainId = state.modify_domain_id, recordId = state.modify_record_id;
    finishRecordDialog(
        m_modifyDialog,
        [&] { return vexora::modify_record(domainId, recordId, e.host, e.type, e.line, e.value, e.mx, e.ttl); },
        vexora::texts::record_modified, domainId);
}

void DomainWindow::finishRecordDialog(RecordDialog *dialog, const std::function<std::string()> &change,
                                      std::string_view successText, const std::string &domainId) {
    const QPointer<RecordDialog> guard(dialog);
    const bool succeeded = runChange(m_dialogs, this, change, successText);
    if (succeeded)
        refreshRecords(domainId);
    if (!guard)
        return;
    if (succeeded)
        guard->accept();
    else
        guard->show();
}
