#pragma once
// vexora-cli's side of the change journal: each change it sends is written there first and
// completed with its result, and `history` lists the journal the windows share.

#include "api/row_table.h"
#include "cli/cli_arguments.h"
#include "cli/domain_resolution.h"
#include "cli/exit_status.h"
#include "zone/change_journal.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vexora::cli {

// An entry for a change of this domain by this program and account.
zone::JournalEntry journal_entry(const Domain &domain, std::string_view action);

// The records of a list by id, as the journal keeps what a change found, so that the change can
// be undone. A record the list lacks is known by its id alone (the service will say it is missing).
class ListedRecords {
public:
    explicit ListedRecords(const RowTable &rows);
    zone::JournalRecord operator()(const std::string &id) const;

private:
    const RowTable &m_rows;
    std::unordered_map<std::string, int> m_row_of;
};

// The journal of this user, as vexora-cli writes it: a journal that cannot be written is said on
// standard error and the change still goes (the service holds the truth); without a home folder
// there is none.
class CliJournal {
public:
    explicit CliJournal(const Streams &io);
    // Begins the entry; false when it was not written.
    bool begin(zone::JournalEntry &entry) const;
    // Completes a begun entry with the result its message says.
    void finish(const zone::JournalEntry &entry, std::string_view message, std::string_view success_text) const;
    const std::string &path() const { return m_path; }

private:
    const Streams &m_io;
    std::string m_path;
};

// Sends the change with its entry begun before and completed after (zone::send_journaled), a
// journal that cannot be written said on standard error; the operation's message.
std::string send_journaled(const Streams &io, zone::JournalEntry &entry, std::string_view success_text,
                           const std::function<std::string(std::string &created_id)> &send);

// history [DOMAIN]: the journal's entries, newest first.
int history_command(const Invocation &call, OutputFormat format, const Streams &io);

} // namespace vexora::cli
