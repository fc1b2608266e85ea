#pragma once
// The local history of every change the programs send: an entry is written before the request goes
// out and completed with its result after, so that a crash in between leaves an unfinished entry
// rather than none. One line of JSON per event, appended under an exclusive lock, so the windows
// and vexora-cli can share one file. Passwords never go in.

#include "api/row_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace vexora::zone {

// A record as the entry keeps it; present is false where there was none (before a creation,
// after a removal).
struct JournalRecord {
    bool present = false;
    std::string id, host, type, line, value, mx, ttl;
    bool enabled = true;
};

// A row of the record list as the journal keeps it.
JournalRecord journal_record(const RowTable &rows, int row);

enum class JournalResult { unfinished, done, failed, unknown };

struct JournalEntry {
    std::string entry; // unique within the file; begin() sets it
    std::string time;  // UTC, ISO 8601, when it was begun
    std::string program;
    std::string account;
    std::string domain_id, domain;
    // create, modify, remove, enable, disable for one record; import for a zone file (its
    // snapshot names the zone before it, its changes carry its entry as their group).
    std::string action;
    JournalRecord before, after;
    std::string snapshot;
    std::string group;
    JournalResult result = JournalResult::unfinished;
    std::string message; // the service's message text, or why nothing was sent
    std::string ended;   // UTC, when the result came
};

// The folder this user's data goes in: $XDG_DATA_HOME/vexora (~/.local/share/vexora), on Windows
// %APPDATA%\vexora. Empty when none can be found.
std::string data_folder();

// The journal in a folder.
std::string journal_path(const std::string &folder);

class ChangeJournal {
public:
    explicit ChangeJournal(std::string path) : m_path(std::move(path)) {}
    const std::string &path() const { return m_path; }

    // Writes the entry as begun (setting its entry and time); false with error when it could not
    // be written. The programs send the change all the same: the service holds the truth, and a
    // history that cannot be kept must not keep a user from their records.
    bool begin(JournalEntry &entry, std::string &error) const;
    // Completes an entry with its result.
    bool finish(const JournalEntry &entry, JournalResult result, std::string_view message, std::string &error) const;

private:
    bool append(const std::string &line, std::string &error) const;
    std::string m_path;
};

struct JournalRead {
    std::vector<JournalEntry> entries; // oldest first, each with its result
    int unreadable_lines = 0;          // lines that are not the journal's (a torn write, an edit)
    std::string error;                 // the file exists but cannot be read
};

// The entries of the journal; a missing file is an empty journal.
JournalRead read_journal(const std::string &path);

// The result of a change that just ended with this message: done on its success text, unknown
// when the last exchange went out and got no reply (it may have been carried out), else failed.
JournalResult change_result(std::string_view message, std::string_view success_text);

// The word a result is written and shown with: done, failed, unknown, unfinished.
std::string_view result_word(JournalResult result);

} // namespace vexora::zone
