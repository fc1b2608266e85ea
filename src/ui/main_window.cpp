/*
 * Connects the login panel, the domain list, its menu and its keys. Login stores the credentials
 * in the shared client state and then fetches the list from them; later actions work on the
 * selected row, whose cell 0 is the domain's id and cell 1 its name. Adding and deleting go
 * through changeDomain, which fetches the list again when the change may have altered it. Managing
 * a domain or carrying out a history choice first writes that domain to the client state, because
 * the code behind them reads it from there.
 */
#include "ui/main_window.h"

#include "api/client_state.h"
#include "api/domain_operations.h"
#include "api/list_domains.h"
#include "api/message_texts.h"
#include "api/record_match.h"
#include "ui/cell_tool_tips.h"
#include "ui/change_flow.h"
#include "ui/change_undo.h"
#include "ui/domain_window.h"
#include "ui/find_bar.h"
#include "ui/freed_memory.h"
#include "ui/history_window.h"
#include "ui/journaled_change.h"
#include "ui/list_columns.h"
#include "ui/qt_text.h"
#include "ui/row_activation.h"
#include "ui/row_copy.h"
#include "ui/shown_text.h"
#include "ui/tree_list_view.h"
#include "ui/user_dialogs.h"
#include "ui/window_style.h"
#include "ui_main_window.h"
#include "zone/international_name.h"

#include <QCursor>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

using vexora::client_state;

MainWindow::MainWindow(UserDialogs &dialogs, QString signupAddress, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::MainWindow>()), m_dialogs(dialogs),
      m_signupAddress(std::move(signupAddress)) {
    m_ui->setupUi(this);
    applyWindowStyle(*this);
    QTreeWidget *tree = m_ui->域名列表;
    setColumnWidths(*tree, {50, 200, 50, 50, 50});
    // Created before the copy handler and the find bar, which both work through it.
    m_list = std::make_unique<TreeListView>(*tree);
    m_list->setFindColumns({vexora::domain_match_columns.begin(), vexora::domain_match_columns.end()});
    installRowCopy(*tree, [this] { return m_list->selectedText(); });
    installCellToolTips(*tree);
    m_findBar = new FindBar(*tree, *m_list);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("右键菜单_域名列表"));
    m_menu->addActions({m_ui->菜单项_添加域名, m_ui->菜单项_管理域名, m_ui->菜单项_删除域名});
    // The list's keys, so the menu teaches them; they work with the menu closed through the list.
    m_menu->addSeparator();
    m_menu->addActions({m_ui->菜单项_复制, m_ui->菜单项_查找, m_ui->菜单项_刷新});
    m_menu->addSeparator();
    m_menu->addAction(m_ui->菜单项_操作记录);
    showShortcutsAndReasons(*m_menu);

    connect(m_ui->按钮_登陆, &QAbstractButton::clicked, this, &MainWindow::login);
    connect(m_ui->编辑框_账号, &QLineEdit::returnPressed, this, &MainWindow::login);
    connect(m_ui->编辑框_密码, &QLineEdit::returnPressed, this, &MainWindow::login);
    connect(m_ui->透明标签_注册, &TransparentLabel::leftButtonPressed, this,
            [this] { m_dialogs.openSignupPage(this, m_signupAddress); });
    connect(tree, &QWidget::customContextMenuRequested, this, &MainWindow::showDomainMenu);
    connect(m_ui->菜单项_添加域名, &QAction::triggered, this, &MainWindow::addDomain);
    connect(m_ui->菜单项_管理域名, &QAction::triggered, this, &MainWindow::manageDomain);
    connect(m_ui->菜单项_删除域名, &QAction::triggered, this, &MainWindow::deleteDomain);
    connect(m_ui->菜单项_操作记录, &QAction::triggered, this, &MainWindow::showHistory);
    connect(m_ui->菜单项_复制, &QAction::triggered, this, [this] { copyRows(m_list->selectedText()); });
    connect(m_ui->菜单项_查找, &QAction::triggered, m_findBar, &FindBar::open);
    connect(m_ui->菜单项_刷新, &QAction::triggered, this, &MainWindow::refreshDomains);

    // Same condition as the menu: activating a row does nothing while no account is stored.
    installRowActivation(*tree, [this] {
        if (menuAvailable())
            manageDomain();
    });
}

// Defined here, where the types held by the unique_ptr members are complete.
MainWindow::~MainWindow() = default;

TreeListView &MainWindow::domainList() {
    return *m_list;
}

QMenu &MainWindow::domainMenu() {
    return *m_menu;
}

// login() stores the account before the service has answered, so this is true after a failed login
// too.
bool MainWindow::menuAvailable() const {
    return !client_state().account.empty();
}

// An empty account or password ends the attempt silently and leaves the stored credentials as they
// were.
void MainWindow::login() {
    const QString account = m_ui->编辑框_账号->text();
    if (account.isEmpty())
        return;
    const QString password = m_ui->编辑框_密码->text();
    if (password.isEmpty())
        return;
    // Through set_credentials, so the last login's password is overwritten rather than freed;
    // the UTF-8 copy made on the way is overwritten too.
    std::string typedPassword = utf8Text(password);
    client_state().set_credentials(utf8Text(account), typedPassword);
    vexora::wipe(typedPassword);
    // Must follow set_credentials, as the fetch takes no credentials of its own.
    fetchDomains(true);
}

void MainWindow::fetchDomains(bool afterLogin, ChangeEnd after) {
    // The rows reach the list through the sink while this call runs; after is captured by value
    // and chooses how a rejection is worded.
    const ExchangeResult<vexora::DomainListResult> fetched =
        fetchIntoList(this, *m_list, [after](vexora::RowSink &rows) {
            return vexora::fetch_domain_list(rows, vexora::ListReading::as_stated, rejectionAfter(after));
        });
    // After a change whose end is unknown, the user has just seen its box: a failure shows nothing more.
    if (after == ChangeEnd::unknown)
        return;
    // Only the reporting is left here, so the early return above skips messages and not the refill
    // of the list.
    switch (fetched.value.outcome) {
    case vexora::DomainListOutcome::no_reply:
        if (afterLogin)
            m_dialogs.reportLoginFailure(this, fetched.cause);
        else
            m_dialogs.inform(this, qtText(vexora::texts::domain_list_failed), fetched.cause);
        break;
    case vexora::DomainListOutcome::refused:
        m_dialogs.inform(this, qtText(fetched.value.message));
        break;
    case vexora::DomainListOutcome::listed:
        break;
    }
}

void MainWindow::showHistory() {
    // The empty domain id lists the entries of every domain.
    HistoryWindow history({}, this);
    if (history.exec() != QDialog::Accepted || !history.chosen())
        return;
    // The entry's domain as the account's list names it: by name, its id then checked against the entry's.
    const vexora::zone::JournalEntry &entry = *history.chosen();
    // Both names go through comparable_name, so spellings it makes equal find each other.
    const std::string wanted = vexora::zone::comparable_name(entry.domain);
    for (int row = 0; row < m_list->rowCount(); ++row)
        if (vexora::zone::comparable_name(utf8Text(m_list->cell(row, 1))) == wanted) {
            // Set before the choice is carried out, with the id from the list and not the one in
            // the entry. The entry is a reference into history, which therefore has to stay alive
            // until the call below returns.
            client_state().domain_id = utf8Text(m_list->cell(row, 0));
            client_state().domain_name = utf8Text(m_list->cell(row, 1));
            carryOutHistoryChoice(m_dialogs, this, entry, history.restoreChosen());
            return;
        }
    // Reached when no row has the name, which includes an empty list.
    m_dialogs.inform(this, QStringLiteral("账号的域名列表中没有 %1，不能撤销").arg(shownText(qtText(entry.domain))));
}

void MainWindow::showDomainMenu() {
    if (!menuAvailable())
        return;
    // Without a selection the menu offers adding; with one, managing and deleting. Copying stays
    // visible either way and is only greyed out.
    const bool selected = m_list->selectedRow() != -1;
    m_ui->菜单项_添加域名->setVisible(!selected);
    m_ui->菜单项_管理域名->setVisible(selected);
    m_ui->菜单项_删除域名->setVisible(selected);
    m_ui->菜单项_复制->setEnabled(selected);
    m_menu->exec(QCursor::pos());
}

// The callers' functions capture their locals by reference, so change must not be kept or run once
// this has returned.
void MainWindow::changeDomain(const std::function<std::string()> &change, std::string_view successText) {
    const ChangeEnd end = runChange(m_dialogs, this, change, successText);
    // The end is passed on so that fetchDomains stays quiet after an unknown one, whose message
    // runChange has already shown.
    if (listChanged(end))
        fetchDomains(false, end);
}

void MainWindow::addDomain() {
    const std::optional<QString> name = m_dialogs.askDomainName(this);
    if (!name)
        return;
    changeDomain(
        [&] {
            // The domain id is empty because a domain about to be added has none yet.
            return sendDomainChange("add-domain", {}, utf8Text(*name), vexora::texts::domain_added,
                                    [&] { return vexora::create_domain(utf8Text(*name)); });
        },
        vexora::texts::domain_added);
}

void MainWindow::deleteDomain() {
    const int row = m_list->selectedRow();
    if (row == -1)
        return;
    // This escaped form is for the question only; the request and the journal use the cell's own
    // text.
    const QString name = shownText(m_list->cell(row, 1));
    if (!m_dialogs.ask(this, QStringLiteral("您确定要删除域名 ") + name + QStringLiteral(" 吗?")))
        return;
    // Copied out of the list before the change starts, so the function that sends it touches no
    // widget.
    const std::string id = utf8Text(m_list->cell(row, 0)), domainName = utf8Text(m_list->cell(row, 1));
    changeDomain(
        [&] {
            return sendDomainChange("remove-domain", id, domainName, vexora::texts::domain_removed,
                                    [&] { return vexora::remove_domain(id); });
        },
        vexora::texts::domain_removed);
}

void MainWindow::manageDomain() {
    const int row = m_list->selectedRow();
    if (row == -1)
        return;
    // Written before the window is built, so that it opens on this domain.
    client_state().domain_id = utf8Text(m_list->cell(row, 0));
    client_state().domain_name = utf8Text(m_list->cell(row, 1));
    {
        // The inner block destroys the window, and the records it held, before the freed pages are
        // handed back; without it they would still be in use at that point.
        DomainWindow window(m_dialogs, this);
        window.exec();
    }
    releaseFreedMemory();
}

// Delete with no account or no selected row falls through to the base class like other keys.
// deleteDomain asks before it removes anything.
void MainWindow::keyPressEvent(QKeyEvent *event) {
    // Keys the list and the boxes leave unhandled arrive here.
    if (event->key() == Qt::Key_Delete && menuAvailable() && m_list->selectedRow() != -1)
        deleteDomain();
    else if (event->key() == Qt::Key_F5)
        refreshDomains();
    else
        QWidget::keyPressEvent(event);
}

// Works from the stored credentials, not from what the boxes now hold, and does nothing until both
// are stored.
void MainWindow::refreshDomains() {
    const vexora::ClientState &state = client_state();
    if (state.account.empty() || state.password.empty())
        return;
    // false makes a missing reply read as a failed list fetch and not as a failed login.
    fetchDomains(false);
}
