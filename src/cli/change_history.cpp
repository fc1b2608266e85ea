/*
 * Supplies the journal side of a change and the history listing. A sender fills an entry with
 * journal_entry, takes the record as it was from ListedRecords, and hands both to send_journaled,
 * or brackets several sends with CliJournal's begin and finish. Journal trouble ends as a warning
 * on standard error and leaves the result of the change alone. history_command goes the other way:
 * it scans the journal, filters by domain and turns each entry into a row.
 */
#include "cli/change_history.h"

#include "api/client_state.h"
#include "api/list_records.h"
#include "cli/output_format.h"
#include "text/utf8_path.h"
#include "zone/international_name.h"
#include "zone/record_change.h"
#include "zone/undo_plan.h"

#include <filesystem>

namespace vexora::cli {
namespace {

// The value as a reader follows the change: before -> after where both are known and differ.
std::string shown_value(const zone::JournalEntry &entry) {
    const zone::JournalRecord &before = entry.before, &after = entry.after;
    if (before.present && after.present && !before.value.empty() && !after.value.empty() && before.value != after.value)
        return before.value + " -> " + after.value;
    return after.present && !after.value.empty() ? after.value : before.value;
}

// A removal has no record afterwards, so its host and type come from the record before. The result
// refers into entry and must not outlive it.
const zone::JournalRecord &described(const zone::JournalEntry &entry) {
    return entry.after.present && !entry.after.host.empty() ? entry.after : entry.before;
}

// The entry and whether it can be undone come last, so that a script's columns stay where they were.
const Columns history_columns = {
    {"时间", "time"},      {"结果", "result"}, {"程序", "program"},    {"操作", "action"},  {"域名", "domain"},
    {"编号", "record_id"}, {"主机名", "host"}, {"记录类型", "type"},   {"记录值", "value"}, {"消息", "message"},
    {"快照", "snapshot"},  {"条目", "entry"},  {"可撤销", "undoable"},
};

// The history names the snapshot wherever it is read from.
void name_snapshot_wholly(zone::JournalEntry &entry) {
    if (std::error_code failed; !entry.snapshot.empty()) {
        // Only the path text is completed from the current folder. If that fails, the name stays
        // as given, and a path already absolute passes through, so a second call does no harm.
        const std::filesystem::path whole = std::filesystem::absolute(utf8_path(entry.snapshot), failed);
        if (!failed) {
            const std::u8string text = whole.u8string();
            entry.snapshot.assign(text.begin(), text.end());
        }
    }
}

} // namespace

zone::JournalEntry journal_entry(const Domain &domain, std::string_view action) {
    zone::JournalEntry entry;
    entry.program = "vexora-cli";
    entry.account = zone::account_fingerprint(client_state().account);
    entry.domain_id = domain.id;
    entry.domain = domain.name;
    entry.action = action;
    return entry;
}

// Keeps a reference to rows, which must therefore outlive this object. Should an id occur twice,
// emplace keeps its first row.
ListedRecords::ListedRecords(const RowTable &rows) : m_rows(rows) {
    for (int r = 0; r < rows.row_count(); ++r)
        m_row_of.emplace(rows.cell(r, record_id), r);
}

zone::JournalRecord ListedRecords::operator()(const std::string &id) const {
    if (const auto found = m_row_of.find(id); found != m_row_of.end())
        return zone::journal_record(m_rows, found->second);
    // Marked present with an id but no host or value; described and shown_value test for those
    // empty fields.
    zone::JournalRecord record;
    record.present = true;
    record.id = id;
    return record;
}

CliJournal::CliJournal(const Streams &io) : m_io(io) {
    if (const std::string folder = zone::data_folder(); !folder.empty())
        m_path = zone::journal_path(folder);
}

bool CliJournal::begin(zone::JournalEntry &entry) const {
    std::string error;
    // Without a journal path this is no error, so nothing is printed.
    if (m_path.empty())
        return false;
    name_snapshot_wholly(entry);
    if (zone::ChangeJournal(m_path).begin(entry, error))
        return true;
    m_io.err << "vexora-cli: warning: " << tsv_escape(error) << "; the change is not in the history\n";
    // The empty id makes a later finish a no-op, so a caller may call finish without looking at
    // what begin returned.
    entry.entry.clear();
    return false;
}

void CliJournal::finish(const zone::JournalEntry &entry, std::string_view message,
                        std::string_view success_text) const {
    std::string error;
    if (!entry.entry.empty() && !m_path.empty() &&
        !zone::ChangeJournal(m_path).finish(entry, zone::change_result(message, success_text), message, error))
        m_io.err << "vexora-cli: warning: " << tsv_escape(error) << "\n";
}

std::string send_journaled(const Streams &io, zone::JournalEntry &entry, std::string_view success_text,
                           const std::function<std::string(std::string &created_id)> &send) {
    name_snapshot_wholly(entry);
    // The temporary CliJournal lives until the call is over, so the path reference holds that
    // long. The entry is filled in place: batch_command reads created_id from it afterwards.
    const zone::JournaledSend sent = zone::send_journaled(CliJournal(io).path(), entry, success_text, send);
    if (!sent.journal_error.empty())
        io.err << "vexora-cli: warning: " << tsv_escape(sent.journal_error) << "; the change is not in the history\n";
    return sent.message;
}

int history_command(const Invocation &call, OutputFormat format, const Streams &io) {
    const std::string folder = zone::data_folder();
    if (folder.empty())
        return report_error(io, exit_usage, "no home folder (HOME, XDG_DATA_HOME) holds a history");
    const std::string path = zone::journal_path(folder);
    const std::optional<std::string> domain =
        call.arguments.contains("DOMAIN") ? std::optional(call.argument("DOMAIN")) : std::nullopt;
    const std::string wanted = domain ? zone::comparable_name(*domain) : std::string();
    std::vector<Cells> rows;
    const zone::JournalScan scan = zone::scan_undoable(path, [&](zone::JournalEntry &&entry, bool undoable) {
        // DOMAIN may be an id, compared exactly, or a name, compared in its comparable form.
        if (domain && entry.domain_id != *domain && zone::comparable_name(entry.domain) != wanted)
            return true;
        const zone::JournalRecord &record = described(entry);
        // The cells must keep the order of history_columns, thirteen in each.
        rows.push_back({entry.time, std::string(zone::result_word(entry.result)), entry.program, entry.action,
                        entry.domain, record.id.empty() ? entry.before.id : record.id, record.host, record.type,
                        shown_value(entry), std::string(zone::shown_message(entry)), entry.snapshot, entry.entry,
                        undoable ? "yes" : "no"});
        return true;
    });
    // Checked before any output, so a failed scan prints no partial table.
    if (!scan.error.empty())
        return report_error(io, exit_usage, scan.error);
    io.out << format_rows(format, history_columns, rows);
    if (scan.unreadable_lines)
        io.err << "vexora-cli: warning: " << scan.unreadable_lines << " line(s) of " << tsv_escape(path)
               << " are no journal entries and were passed over\n";
    return exit_ok;
}

} // namespace vexora::cli
