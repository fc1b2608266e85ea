#pragma once
// The local history of every change the programs send: an entry is written before the request goes
// out and completed with its result after, so that a crash in between leaves an unfinished entry
// rather than none. One line of JSON per event, appended whole under an exclusive lock, so the
// windows and vexora-cli can share one file. Neither the password nor the account's address goes in:
// the account is known by its fingerprint. Past journal_rotation_bytes the file is moved aside as
// the one older journal, which is still read, so a change stays undoable across a rotation.

#include "api/row_table.h"

#include <cstdint>
#include <functional>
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

// cancelled: the user stopped it before its request went out; nothing was changed.
enum class JournalResult { unfinished, done, failed, unknown, cancelled };

struct JournalEntry {
    std::string entry; // unique within the file; begin() sets it
    std::string time;  // UTC, ISO 8601, when it was begun
    std::string program;
    std::string account; // account_fingerprint of the address
    std::string domain_id, domain;
    // create, modify, remove, enable, disable for one record; import for a zone file (its
    // snapshot names the zone before it, its changes carry its entry as their group).
    std::string action;
    JournalRecord before, after;
    std::string snapshot;
    std::string group;
    JournalResult result = JournalResult::unfinished;
    std::string message;    // the service's message text, or why nothing was sent
    std::string ended;      // UTC, when the result came
    std::string created_id; // create: the id the service gave the record
    std::string key;        // vexora-ddns: the name of the TSIG key that signed the update
};

// What tells accounts apart in the journal without writing the address: a SHA-256 of the address
// as it is sent in every request (the service compares it byte for byte), as "sha256:HEX". An
// address written by an older version is read as its fingerprint.
std::string account_fingerprint(std::string_view address);

// Past this size a write moves the journal aside as the older one (replacing the one before).
inline constexpr std::uint64_t journal_rotation_bytes = 16u << 20;

// The folder this user's data goes in: $XDG_DATA_HOME/vexora (~/.local/share/vexora), on Windows
// %APPDATA%\vexora. Empty when none can be found.
std::string data_folder();

// The journal in a folder.
std::string journal_path(const std::string &folder);

class ChangeJournal {
public:
    explicit ChangeJournal(std::string path, std::uint64_t rotation_bytes = journal_rotation_bytes)
        : m_path(std::move(path)), m_rotation_bytes(rotation_bytes) {}
    const std::string &path() const { return m_path; }

    // Writes the entry as begun (setting its entry and time); false with error when it could not
    // be written. The programs send the change all the same: the service holds the truth, and a
    // history that cannot be kept must not keep a user from their records.
    bool begin(JournalEntry &entry, std::string &error) const;
    // Completes an entry with its result (and its created_id).
    bool finish(const JournalEntry &entry, JournalResult result, std::string_view message, std::string &error) const;

private:
    bool append(const std::string &line, std::string &error) const;
    std::string m_path;
    std::uint64_t m_rotation_bytes;
};

// The older journal beside a journal: journal.1.jsonl.
std::string older_journal_path(const std::string &path);

struct JournalRead {
    std::vector<JournalEntry> entries; // oldest first, each with its result
    int unreadable_lines = 0;          // lines that are not the journal's (a torn write, an edit)
    std::string error;                 // the file exists but cannot be read
};

// The entries of the journal; a missing file is an empty journal.
JournalRead read_journal(const std::string &path);

// The entries newest first, read from the end of the journal and then of the older one, without
// holding either in memory; each is handed over with its result until each returns false. Only
// regular files of this user are read: a link, a FIFO or a device at the path is an error.
struct JournalScan {
    int unreadable_lines = 0;
    std::string error;
};
JournalScan scan_journal(const std::string &path, const std::function<bool(JournalEntry &&)> &each);

// The result of a change that just ended with this message: done on its success text, unknown
// when the last exchange went out and got no reply (it may have been carried out), cancelled when
// the user stopped it before that, else failed.
JournalResult change_result(std::string_view message, std::string_view success_text);

// The word a result is written and shown with: done, failed, unknown, cancelled, unfinished.
std::string_view result_word(JournalResult result);

// What the history says of an entry's end: for an unknown or cancelled one what that means (the
// service's message for a failed exchange would say the request failed), else its message.
std::string_view shown_message(const JournalEntry &entry);

} // namespace vexora::zone
