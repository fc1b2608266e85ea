#pragma once
// The zone as it stands, written before a change so that it can be put back.

#include "api/row_table.h"

#include <string>

namespace vexora::zone {

// The snapshot's file name for a domain at a time stamp: the name's A-label form with anything but
// letters, digits, '-' and '.' as '_' and no leading dot, so that no name the service lists can
// point the file elsewhere.
std::string snapshot_file_name(const std::string &domain_name, const std::string &stamp);

struct SnapshotWrite {
    std::string path;  // the file written; empty when none was
    std::string error; // why none was
};

// Writes the export of the listed records into a new file in folder (empty: the working folder)
// named after the domain and the time, never over an existing file.
SnapshotWrite write_snapshot(const std::string &folder, const std::string &domain_name, const RowTable &listed);

} // namespace vexora::zone
