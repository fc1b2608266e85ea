#pragma once
// The open domain's records to a zone file and back: the export through a save dialog, and the
// import through an open dialog, the engine's plan in the preview window and, on "应用", the
// snapshot of the zone as it stands and the plan's requests under the progress box.

#include "api/row_table.h"
#include "ui/zone_preview_window.h"
#include "zone/zone_import.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

class QWidget;
class UserDialogs;

// Writes the open domain's records, fetched now, as vexora-cli export writes them.
void exportZoneFile(UserDialogs &dialogs, QWidget *parent);

// The records as they stand now, the file read against the open domain (given those records) and
// its plans, fetched, read and planned off the GUI thread; nothing (the failure shown) when the list
// could not be fetched.
std::optional<PlannedZone> readAgainstZone(UserDialogs &dialogs, QWidget *parent,
                                           const std::function<vexora::zone::ZoneRead(const vexora::RowTable &)> &read);

// Shows the plan in the preview and, on "应用", applies it. True when
// anything was sent (the caller fetches the list again). action is the journal's word for the
// whole: "import", or "undo".
bool previewAndApply(UserDialogs &dialogs, QWidget *parent, const QString &caption, PlannedZone zone,
                     ZonePreviewWindow::Removal removal, const std::string &action);

// Asks for a zone file and imports it; true when anything was sent.
bool importZoneFile(UserDialogs &dialogs, QWidget *parent);
