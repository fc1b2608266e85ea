#pragma once
// The plan between a zone file and the records as they stand, shown before anything is sent: the
// creations, modifications (old -> new) and, when asked, removals as rows with the record list's
// columns, the counts, the skipped lines and the errors. "应用" accepts it; with errors there is
// none. The window sends nothing itself.

#include "api/row_table.h"
#include "zone/zone_import.h"
#include "zone/zone_plan.h"

#include <QDialog>

#include <memory>

namespace Ui {
class ZonePreviewWindow;
}

class ZonePreviewWindow : public QDialog {
    Q_OBJECT

public:
    // Whether the removals are the user's choice (an import) or part of the change (an undo).
    enum class Removal { offered, always };

    ZonePreviewWindow(const QString &caption, vexora::RowTable listed, vexora::zone::ZoneRead file, Removal removal,
                      QWidget *parent = nullptr);
    ~ZonePreviewWindow() override;

    const vexora::zone::ZonePlan &plan() const { return m_plan; }
    const vexora::RowTable &listed() const { return m_listed; }
    // No errors and something to change.
    bool canApply() const;

private:
    void showPlan();

    std::unique_ptr<Ui::ZonePreviewWindow> m_ui;
    vexora::RowTable m_listed;
    vexora::zone::ZoneRead m_file;
    vexora::zone::ZonePlan m_plan;
};
