#pragma once
// The change journal, newest first: what this user's programs sent, with its result; the changes
// of an import, an undo or a batch grouped under its entry. "撤销" ends
// the window with the chosen entry, which the caller plans the inverse of; "恢复快照…" with the
// entry whose snapshot the caller puts back.

#include "zone/change_journal.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ui {
class HistoryWindow;
}

class HistoryWindow : public QDialog {
    Q_OBJECT

public:
    // The entries of domainId, or of every domain when it is empty.
    explicit HistoryWindow(const std::string &domainId, QWidget *parent = nullptr);
    ~HistoryWindow() override;

    // After "撤销" or "恢复快照…": the entry chosen, and which of the two.
    const std::optional<vexora::zone::JournalEntry> &chosen() const { return m_chosen; }
    bool restoreChosen() const { return m_restore; }

private:
    // The selected row's place in m_entries.
    std::optional<size_t> selectedIndex() const;
    const vexora::zone::JournalEntry *selectedEntry() const;
    bool selectedUndoable() const;
    void selectionChanged();

    std::unique_ptr<Ui::HistoryWindow> m_ui;
    std::vector<vexora::zone::JournalEntry> m_entries; // as listed, newest first
    std::vector<bool> m_undoable;                      // for each entry
    std::optional<vexora::zone::JournalEntry> m_chosen;
    bool m_restore = false;
};
