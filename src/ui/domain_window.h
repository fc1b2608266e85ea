#pragma once
// The records of one domain, their menu and the record flows; owner of the record dialogs.

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Ui {
class DomainWindow;
}
class AddRecordDialog;
class ModifyRecordDialog;
class QMenu;
class TreeListView;
class UserDialogs;

class DomainWindow : public QDialog {
    Q_OBJECT

public:
    // Takes the domain from the client state: sets the caption and fills the list.
    explicit DomainWindow(UserDialogs &dialogs, QWidget *parent = nullptr);
    ~DomainWindow() override;

    UserDialogs &dialogs() { return m_dialogs; }
    TreeListView &recordList();
    QMenu &recordMenu();
    // The open record dialogs, null when none.
    AddRecordDialog *addDialog() const;
    ModifyRecordDialog *modifyDialog() const;

    void showRecordMenu();
    void disableRecord();
    void enableRecord();
    void deleteRecord();
    void openAddDialog();
    void openModifyDialog();
    // Rebuilds the list; "获取记录列表失败" when that fails.
    void refreshRecords(const std::string &domainId);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setRecordStatus(const char *status);
    // The change with its message; the list rebuilt after its success text.
    void changeRecord(const std::function<std::string()> &change, std::string_view successText);

    std::unique_ptr<Ui::DomainWindow> m_ui;
    UserDialogs &m_dialogs;
    QMenu *m_menu = nullptr;
    std::unique_ptr<TreeListView> m_list;
    QPointer<AddRecordDialog> m_addDialog;
    QPointer<ModifyRecordDialog> m_modifyDialog;
};
