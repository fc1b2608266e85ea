#pragma once
// The plan between a zone file and the records as they stand, shown before anything is sent: the
// creations, modifications (old → new) and, when asked, removals as rows with the record list's
// columns, the counts, the skipped lines and the errors. "应用" accepts it; with errors there is
// none. Removals past the engine's removal limit are named at the top, and "应用" then asks first
// ("否" the default). The window sends nothing itself.

#include "api/row_table.h"
#include "zone/undo_plan.h"
#include "zone/zone_import.h"
#include "zone/zone_plan.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class ZonePreviewWindow;
}

// A zone file's plans against the records as they stand, with removals and without, made off the
// GUI thread (a plan of a large zone takes longer than a window may stall).
struct PlannedZone {
    vexora::RowTable listed;
    vexora::zone::ZonePlan kept, pruned;
    // An undo: its steps, a conflict among them sent only when its row is ticked.
    std::optional<vexora::zone::UndoPlan> undo;
};
PlannedZone planZone(vexora::RowTable listed, const vexora::zone::ZoneRead &file);

class UserDialogs;

class ZonePreviewWindow : public QDialog {
    Q_OBJECT

public:
    // Whether the removals are the user's choice (an import) or part of the change (an undo).
    enum class Removal { offered, always };

    ZonePreviewWindow(UserDialogs &dialogs, const QString &caption, PlannedZone zone, Removal removal,
                      QWidget *parent = nullptr);
    ~ZonePreviewWindow() override;

    const vexora::zone::ZonePlan &plan() const;
    const vexora::RowTable &listed() const { return m_zone.listed; }
    // No errors and something to change.
    bool canApply() const;

private:
    void showPlan();
    // "应用": past the removal limit only after an explicit yes.
    void confirmApply();
    void showSummary();
    // The undo's plan again from the conflicts ticked.
    void undoChoiceChanged();

    std::unique_ptr<Ui::ZonePreviewWindow> m_ui;
    UserDialogs &m_dialogs;
    PlannedZone m_zone;
    vexora::zone::ZonePlan m_chosenUndo;
};
