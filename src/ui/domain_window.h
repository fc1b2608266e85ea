#pragma once
// The records of one domain, their menu and the record flows; owner of the record dialogs.

#include <QDialog>
#include <QPointer>

#include "ui/change_flow.h"
#include "zone/change_journal.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ui {
class DomainWindow;
}
class AddRecordDialog;
class FindBar;
struct BatchRecord;
class ModifyRecordDialog;
class RecordDialog;
struct RecordEntry;
class QMenu;
class TreeListView;
class UserDialogs;

class DomainWindow : public QDialog {
    Q_OBJECT

public:
    // Takes the domain from the client state: sets the caption and fills the list.
    explicit DomainWindow(UserDialogs &dialogs, QWidget *parent = nullptr);
    ~DomainWindow() override;

    TreeListView &recordList();
    QMenu &recordMenu();
    FindBar &findBar() { return *m_findBar; }
    // The open record dialogs, null when none.
    AddRecordDialog *addDialog() const;
    ModifyRecordDialog *modifyDialog() const;

    void showRecordMenu();
    void disableRecord();
    void enableRecord();
    void deleteRecord();
    void openAddDialog();
    void openModifyDialog();
    // "导入区域文件…": the file's plan in the preview, applied on "应用", then the list again.
    void importZone();
    // "操作记录…": the domain's journal, and the inverse of the entry chosen there; Ctrl+Z: the
    // inverse of the last entry that can be undone.
    void showHistory();
    void undoLast();
    // F5 and "刷新": the list again, while the credentials are there.
    void refresh();
    // Rebuilds the list; "获取记录列表失败" when that fails, unless after a change whose end is unknown.
    void refreshRecords(const std::string &domainId, ChangeEnd after = ChangeEnd::succeeded);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Sent only to the selected records it changes; those already so are counted in the summary.
    void setRecordStatus(const char *status, const QString &itemText, bool disabling);
    // A shown row as the journal keeps it; the selected rows by id; a shown record by id (by its id
    // alone when it is no longer shown).
    vexora::zone::JournalRecord rowRecord(int row) const;
    std::map<std::string, vexora::zone::JournalRecord> selectedListed() const;
    vexora::zone::JournalRecord listedRecord(const std::string &id) const;
    // The selected rows as a batch names them; with skip, those it holds true for are left out
    // and counted in skipped.
    std::vector<BatchRecord> selectedRecords(const std::function<bool(int row)> &skip = {},
                                             int *skipped = nullptr) const;
    // The change of the records: for one row of the selection the single change, else one
    // request each, their summary, and one refetch after any success. alreadySo selected rows
    // were left out as already being alreadyState.
    void changeSelectedRecords(const QString &title, const std::vector<BatchRecord> &records,
                               const std::function<std::string(const std::string &id)> &change,
                               std::string_view successText, int alreadySo = 0, const QString &alreadyState = {});
    // The change with its message; the list rebuilt after its success text.
    void changeRecord(const std::function<std::string()> &change, std::string_view successText);
    // OK of a record dialog: the change, then the dialog ends after a success or is shown again
    // with what was typed.
    void addRecord(const RecordEntry &entry);
    void modifyRecord(const RecordEntry &entry);
    void finishRecordDialog(RecordDialog *dialog, const std::function<std::string()> &change,
                            std::string_view successText, const std::string &domainId);

    std::unique_ptr<Ui::DomainWindow> m_ui;
    UserDialogs &m_dialogs;
    QMenu *m_menu = nullptr;
    std::unique_ptr<TreeListView> m_list;
    FindBar *m_findBar = nullptr;
    QPointer<AddRecordDialog> m_addDialog;
    QPointer<ModifyRecordDialog> m_modifyDialog;
};
