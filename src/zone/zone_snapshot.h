#pragma once
// The zone as it stands, written before a change so that it can be put back.

#include "api/row_table.h"

#include <cstdint>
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

// A snapshot is at most this large (an export of 200,000 records is about 10 MiB).
inline constexpr std::uint64_t snapshot_bytes_limit = 256u << 20;

struct SnapshotRead {
    std::string text;
    std::string error; // empty when read
};

// The snapshot a journal entry names: only a regular file of at most snapshot_bytes_limit, so that
// an edited entry naming a device or a FIFO neither hangs nor exhausts the program.
SnapshotRead read_snapshot(const std::string &path);

} // namespace vexora::zone
