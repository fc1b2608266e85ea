#pragma once
// The start-up window: login panel, domain list and its menu, the register label.

#include "ui/change_flow.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Ui {
class MainWindow;
}
class FindBar;
class QMenu;
class TreeListView;
class UserDialogs;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(UserDialogs &dialogs, QString signupAddress, QWidget *parent = nullptr);
    ~MainWindow() override;

    TreeListView &domainList();
    QMenu &domainMenu();
    FindBar &findBar() { return *m_findBar; }

    void login();
    // Right click in the domain list: the items that fit the selection, at the pointer.
    void showDomainMenu();
    void addDomain();
    // Opens the domain's records modally; returns when that window is closed.
    void manageDomain();
    void deleteDomain();
    // F5: the domain list again, with the stored credentials.
    void refreshDomains();
    // "操作记录…": every domain's journal, and the inverse of the entry chosen there.
    void showHistory();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Fetches the domain list and shows how that ended: when no reply came "登陆失败" after a
    // login, else "获取域名列表失败"; the refusal's message when the service refused.
    void fetchDomains(bool afterLogin, ChangeEnd after = ChangeEnd::succeeded);
    // The change with its message; the list rebuilt after its success text.
    void changeDomain(const std::function<std::string()> &change, std::string_view successText);
    bool menuAvailable() const;

    std::unique_ptr<Ui::MainWindow> m_ui;
    UserDialogs &m_dialogs;
    QString m_signupAddress;
    QMenu *m_menu = nullptr;
    std::unique_ptr<TreeListView> m_list;
    FindBar *m_findBar = nullptr;
};
