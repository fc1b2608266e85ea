/*
 * Carries out a parsed command line: the handler chosen from a constant table reads its arguments
 * by name, talks to the service, writes to the given streams and returns the exit status. Handlers
 * that work on one domain's records run inside with_domain and get the list through
 * records_or_report, which leaves the status to return when there is no list. A change is first
 * described in a JournalEntry, then sent through send_journaled, and the message that comes back
 * is turned into output and status by report_message. The checks named in the table belong before
 * the handler, which relies on them, for instance for a known record type. The same table, with
 * those of the arguments and options, is handed out as spans at the end.
 */
#include "cli/cli_commands.h"

#include "api/change_session.h"
#include "api/domain_operations.h"
#include "api/message_texts.h"
#include "api/record_choices.h"
#include "api/record_match.h"
#include "api/record_operations.h"
#include "cli/acme_hooks.h"
#include "cli/batch_command.h"
#include "cli/change_history.h"
#include "cli/domain_resolution.h"
#include "cli/list_fetch.h"
#include "cli/output_format.h"
#include "cli/plan_output.h"
#include "cli/served_command.h"
#include "cli/undo_command.h"
#include "cli/zone_commands.h"
#include "zone/zone_export.h"

#include <unistd.h>

#include <algorithm>
#include <functional>

namespace vexora::cli {
namespace {

// Copies the rows into the kind of list that filtered_rows yields too, so that domains and records
// both go through format_rows in the same way.
std::vector<Cells> rows_of(const RowTable &table) {
    return {table.rows().begin(), table.rows().end()};
}

// The highest exit status of the operation run once per RECORD_ID with the record as listed, each
// printing its own message. A refused login ends the run there: the ids after it would only go out
// without credentials.
int for_each_record(const Invocation &call, const Streams &io,
                    const std::function<std::string(const Domain &, const zone::JournalRecord &)> &operation,
                    std::string_view success_text) {
    // The third argument is true in the handlers that use domain.name in their own output
    // (remove-domain, export) and false where only the id goes into a request. A handler that
    // begins to print the name should pass true as well.
    return with_domain(io, call.argument("DOMAIN"), false, [&](const Domain &domain) {
        int status = exit_ok;
        const std::optional<RowTable> rows = records_or_report(io, domain.id, status);
        if (!rows)
            return status;
        // The list is fetched once, before the first request, so each id is looked up in the zone
        // as it stood at the start. An id given twice gets the same listed record both times, even
        // though the first request may have changed it.
        const ListedRecords listed(*rows);
        const std::vector<std::string> &records = call.all("RECORD_ID");
        for (size_t i = 0; i < records.size(); ++i) {
            const std::string message = operation(domain, listed(records[i]));
            // The maximum keeps an earlier failure in the exit status when later ids go through;
            // plain assignment would report only the last id.
            status = std::max(status, report_message(io, message, success_text));
            // When the refused id is the last one, nothing was left unsent, so the loop ends by
            // itself and the ordinary status is returned. With ids 41 42 43 refused at 42, the
            // error line ends in "not sent: 43"; refused at 43, there is no such line.
            if (message == texts::account_rejected && i + 1 < records.size()) {
                std::string rest;
                for (size_t j = i + 1; j < records.size(); ++j)
                    rest += " " + tsv_escape(records[j]);
                // This result replaces the status gathered so far. No space follows "not sent:"
                // because each id in rest brings its own in front.
                return report_error(io, exit_refused, "the login was refused; not sent:" + rest);
            }
        }
        return status;
    });
}

// Without a list no table is printed, not even an empty one, and status holds what
// domains_or_report left in it.
int domains_command(const Invocation &, OutputFormat format, const Streams &io) {
    int status = exit_ok;
    const std::optional<RowTable> rows = domains_or_report(io, true, status);
    if (rows)
        io.out << format_rows(format, domain_columns, rows_of(*rows));
    return status;
}

int add_domain_command(const Invocation &call, OutputFormat, const Streams &io) {
    // The entry's domain has an empty id, since the service has not given it one yet; the name is
    // all that identifies it at this point.
    zone::JournalEntry entry = journal_entry({"", call.argument("NAME")}, "add-domain");
    // send_journaled and report_message get the same success text, so that the journal and the
    // exit status judge the reply alike. Change both together. The lambda ignores its string
    // parameter, which is there for a new record's id.
    return report_message(io,
                          send_journaled(io, entry, texts::domain_added,
                                         [&](std::string &) { return create_domain(call.argument("NAME")); }),
                          texts::domain_added);
}

// A whole domain goes at once, so as apply does: a question on a terminal (unless --yes), and the
// zone as it stands written to a snapshot first; without the snapshot nothing is deleted.
int remove_domain_command(const Invocation &call, OutputFormat, const Streams &io) {
    return with_domain(io, call.argument("DOMAIN"), true, [&](const Domain &domain) {
        // The question needs all of this: no --yes, and a terminal on standard input. With a pipe
        // or a file there is nobody to answer, so a script goes on without being asked. The tests
        // run left to right, so nothing is printed unless the question is really due.
        if (!call.flag("--yes") && isatty(STDIN_FILENO) &&
            !asked_yes(io, "delete " + tsv_escape(domain.name) + " and every record of it?")) {
            io.err << "nothing changed\n";
            // The cast keeps every return of this lambda an int like status; return type deduction
            // accepts no mixture of types.
            return static_cast<int>(exit_refused);
        }
        int status = exit_ok;
        // The records are read after the answer, not before, so the snapshot shows the zone as it
        // is just before the deletion, however long the question stood open.
        const std::optional<RowTable> rows = records_or_report(io, domain.id, status);
        if (!rows)
            return status;
        // An empty name means that no snapshot was written; status then holds the reason, and the
        // function leaves before any request goes out.
        const std::string snapshot = write_snapshot(io, domain, *rows, status);
        if (snapshot.empty())
            return status;
        // Flushed before the request, so the snapshot's name has left the program even if it ends
        // while waiting for the reply.
        io.out << "snapshot of the zone as it was: " << snapshot << "\n" << std::flush;
        zone::JournalEntry entry = journal_entry(domain, "remove-domain");
        // Set before send_journaled gets the entry, so that the journal can lead from the deletion
        // to the file that holds the old zone.
        entry.snapshot = snapshot;
        status = report_message(
            io,
            send_journaled(io, entry, texts::domain_removed, [&](std::string &) { return remove_domain(domain.id); }),
            texts::domain_removed);
        // Printed only when the deletion went through. The domain has to exist again before apply
        // can find it, hence add-domain first, and "&&" keeps apply from running if that fails.
        // Names are shell-quoted so the line can be pasted as it is.
        if (status == exit_ok)
            io.out << "to restore it: vexora-cli add-domain " << shell_quoted(domain.name) << " && vexora-cli apply "
                   << shell_quoted(domain.name) << " " << shell_quoted(snapshot) << " --yes\n";
        return status;
    });
}

// The rows that pass every filter given: exact type, host ("@" also for an apex listed without a
// name), line and status, and the find bar's rule for --match.
std::vector<Cells> filtered_rows(const Invocation &call, const RowTable &rows) {
    const std::optional<std::string> host = call.option("--host"), line = call.option("--line");
    const std::optional<std::string> type_given = call.option("--type");
    // Rows are compared with the table's own spelling of the type, so "--type mx" finds rows
    // listed as "MX". check_records refuses unknown types beforehand, so the empty view stands for
    // "no --type" and is not compared, since type_given is tested first.
    const std::string_view type = type_given ? record_type_named(*type_given) : std::string_view();
    const bool enabled_only = call.flag("--enabled"), disabled_only = call.flag("--disabled");
    const auto passes = [&](int r) {
        if ((type_given && rows.cell(r, record_type) != type) || (line && rows.cell(r, record_line) != *line))
            return false;
        const std::string &row_host = rows.cell(r, record_host);
        // "--host @" passes rows whose host is "@" or empty. It does not work the other way round:
        // an empty --host passes only rows with an empty host, not those listed as "@".
        if (host && row_host != *host && !(*host == "@" && row_host.empty()))
            return false;
        // Only the exact enabled text counts as enabled; a row with any other status text is taken
        // as disabled and so appears under --disabled.
        const bool enabled = rows.cell(r, record_status) == texts::record_enabled;
        // With neither flag both halves are true and the status does not matter. With both, no row
        // could pass, which is why check_records refuses the pair.
        return !(enabled_only && !enabled) && !(disabled_only && enabled);
    };
    // One entry per table row once --match has been searched. While it is empty the final loop
    // lets every row through, so empty means "no --match filter" and not "nothing found".
    std::vector<uint8_t> matches;
    if (const std::optional<std::string> text = call.option("--match")) {
        MatchIndex index;
        // Every row goes into the index, also those that the other filters will drop. Its row
        // numbers must equal the table's, because matches is read by table row below; leaving rows
        // out here would shift the results onto the wrong records.
        for (int r = 0; r < rows.row_count(); ++r) {
            for (const int column : record_match_columns)
                index.add_cell(rows.cell(r, column));
            index.end_row();
        }
        index.find(*text, matches);
    }
    // Walks the table from top to bottom and drops rows without sorting, so the list order that
    // --help promises is kept.
    std::vector<Cells> shown;
    for (int r = 0; r < rows.row_count(); ++r)
        if ((matches.empty() || matches[static_cast<size_t>(r)]) && passes(r))
            shown.push_back(rows.rows()[static_cast<size_t>(r)]);
    return shown;
}

// The whole list is fetched and filtered here, so the filters add nothing to the request. If
// fetching fails nothing is printed; if no row passes, format_rows still gets an empty list.
int records_command(const Invocation &call, OutputFormat format, const Streams &io) {
    return with_domain(io, call.argument("DOMAIN"), false, [&](const Domain &domain) {
        int status = exit_ok;
        const std::optional<RowTable> rows = records_or_report(io, domain.id, status);
        if (rows)
            io.out << format_rows(format, record_columns, filtered_rows(call, *rows));
        return status;
    });
}

// The success text, then the new record's id on a line of its own, so that a script can go on
// with what it made; with --format json one object holding both.
int add_record_command(const Invocation &call, OutputFormat format, const Streams &io) {
    // The table's spelling is used from here on, in the journal, the request and the MX default
    // below. Typing "mx" gives "MX" and so the default priority "1"; comparing the text as typed
    // would give "0". check_add_record has already refused types for which the name would be
    // empty.
    const std::string type(record_type_named(call.argument("TYPE")));
    // As the add dialog opens: TTL 600, MX 0, and 1 once the type MX is chosen.
    const std::string mx = call.option("--mx").value_or(type == "MX" ? "1" : "0");
    const std::string ttl = call.option("--ttl").value_or("600");
    return with_domain(io, call.argument("DOMAIN"), false, [&](const Domain &domain) {
        zone::JournalEntry entry = journal_entry(domain, "create");
        // The id is left empty because the service gives it only with its reply; the new one ends
        // up in entry.created_id. The closing true is the enabled state, where modify-record puts
        // the old record's.
        entry.after = {true, "",  call.argument("HOST"), type, call.argument("LINE"), call.argument("VALUE"), mx,
                       ttl,  true};
        // The request uses the same values as entry.after. Keep the two in step, or the journal
        // would describe another record than the one sent.
        const std::string message = send_journaled(io, entry, texts::record_added, [&](std::string &created) {
            return create_record(domain.id, call.argument("HOST"), type, call.argument("LINE"), call.argument("VALUE"),
                                 mx, ttl, &created);
        });
        // Meaningful only after send_journaled has returned. It may be empty even after a success,
        // and both kinds of output below allow for that.
        const std::string &id = entry.created_id;
        // The JSON object is for success alone: a refusal goes through report_message also under
        // --format json, so that its exit status comes from there. In text form the id line is
        // left out when there is no id, and a script taking the last line then gets the success
        // text.
        if (format != OutputFormat::json || message != texts::record_added) {
            const int status = report_message(io, message, texts::record_added);
            if (!id.empty())
                io.out << id << "\n";
            return status;
        }
        // A known id is written as a JSON string, "42" and not 42, and a missing one as null, so a
        // reader can tell the two apart without looking at the message.
        io.out << "{\"message\": " << json_quote(message) << ", \"id\": " << (id.empty() ? "null" : json_quote(id))
               << "}\n";
        return static_cast<int>(exit_ok);
    });
}

// Lists the records first although the request needs only the arguments: the journal entry wants
// the record as it was, and the enabled state can come from nowhere else.
int modify_record_command(const Invocation &call, OutputFormat, const Streams &io) {
    const std::string type(record_type_named(call.argument("TYPE")));
    return with_domain(io, call.argument("DOMAIN"), false, [&](const Domain &domain) {
        int status = exit_ok;
        const std::optional<RowTable> rows = records_or_report(io, domain.id, status);
        if (!rows)
            return status;
        zone::JournalEntry entry = journal_entry(domain, "modify");
        entry.before = ListedRecords(*rows)(call.argument("RECORD_ID"));
        // The fields are filled by position, in the same order as for add-record. The command has
        // no argument for the status and the request carries none, so enabled is taken over from
        // the listed record. This is why before must be filled first.
        entry.after = {true,
                       call.argument("RECORD_ID"),
                       call.argument("HOST"),
                       type,
                       call.argument("LINE"),
                       call.argument("VALUE"),
                       call.argument("MX"),
                       call.argument("TTL"),
                       entry.before.enabled};
        const std::string message = send_journaled(io, entry, texts::record_modified, [&](std::string &) {
            return modify_record(domain.id, call.argument("RECORD_ID"), call.argument("HOST"), type,
                                 call.argument("LINE"), call.argument("VALUE"), call.argument("MX"),
                                 call.argument("TTL"));
        });
        return report_message(io, message, texts::record_modified);
    });
}

// Only before is filled, as nothing remains of the record afterwards. The request takes the id
// from the looked-up record, the same one that the journal entry describes.
int remove_record_command(const Invocation &call, OutputFormat, const Streams &io) {
    return for_each_record(
        call, io,
        [&](const Domain &domain, const zone::JournalRecord &record) {
            zone::JournalEntry entry = journal_entry(domain, "remove");
            entry.before = record;
            return send_journaled(io, entry, texts::record_removed,
                                  [&](std::string &) { return remove_record(domain.id, record.id); });
        },
        texts::record_removed);
}

// The one word serves as the journal's action, as the value sent to the service and as the source
// of the enabled flag, so the callers must pass exactly "enable" or "disable".
int status_command(const Invocation &call, const Streams &io, const std::string &status) {
    return for_each_record(
        call, io,
        [&](const Domain &domain, const zone::JournalRecord &record) {
            zone::JournalEntry entry = journal_entry(domain, status);
            entry.before = record;
            // The request changes nothing but the status, so after starts as a copy of before and
            // only its flag is set: "enable" gives true, "disable" gives false.
            entry.after = record;
            entry.after.enabled = status == "enable";
            return send_journaled(io, entry, texts::status_set,
                                  [&](std::string &) { return set_record_status(domain.id, record.id, status); });
        },
        texts::status_set);
}

int enable_command(const Invocation &call, OutputFormat, const Streams &io) {
    return status_command(call, io, "enable");
}

int disable_command(const Invocation &call, OutputFormat, const Streams &io) {
    return status_command(call, io, "disable");
}

// The zone goes to standard output and each warning to standard error, so "export example.com >
// example.com.zone" writes a file without stray lines while the warnings stay visible. Warnings
// leave the exit status at exit_ok.
int export_command(const Invocation &call, OutputFormat, const Streams &io) {
    return with_domain(io, call.argument("DOMAIN"), true, [&](const Domain &domain) {
        int status = exit_ok;
        const std::optional<RowTable> rows = records_or_report(io, domain.id, status);
        if (!rows)
            return status;
        const zone::ZoneExport exported = zone::zone_file(domain.name, *rows, zone::serial_now());
        io.out << exported.text;
        for (const zone::LineWarning &warning : exported.warnings)
            io.err << "vexora-cli: warning: " << tsv_escape(warning_text(warning)) << "\n";
        if (!exported.has_apex_ns)
            io.err << "vexora-cli: warning: " << tsv_escape(domain.name)
                   << " lists no NS record for @ (line 默认, enabled): no name server will load this zone\n";
        return status;
    });
}

// The option is passed on unset when --name was not given, which keeps that case apart from a name
// that was given but is empty.
int acme_auth_command(const Invocation &call, OutputFormat, const Streams &io) {
    return acme_auth(io, call.option("--name"));
}

int acme_cleanup_command(const Invocation &call, OutputFormat, const Streams &io) {
    return acme_cleanup(io, call.option("--name"));
}

// The dialogs' number boxes take whole numbers only; the modify dialog's may also be left empty.
bool whole_number(std::string_view text, bool empty_allowed) {
    // std::all_of is true for an empty range, so without this test an empty text would always pass
    // as a number.
    if (text.empty())
        return empty_allowed;
    // Looks at the characters only: "300" and "007" pass, while "-1", "+5", "1.5" and "300 " do
    // not. How large the number is plays no part here.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the record dialogs would have let through.
std::string check_record_fields(const Invocation &call) {
    // One problem is reported at a time, the type before the line. An empty text means that all is
    // well, as for every ArgumentCheck.
    if (std::string problem = check_type(call.argument("TYPE")); !problem.empty())
        return problem;
    return check_line(call.argument("LINE"));
}

std::string check_add_record(const Invocation &call) {
    if (std::string problem = check_record_fields(call); !problem.empty())
        return problem;
    // An option that was not given passes, since the handler fills in its default. One given with
    // an empty value is refused: "--ttl ''" is not the same as leaving --ttl out. The message
    // names the option at fault.
    for (const char *option : {"--mx", "--ttl"})
        if (const std::optional<std::string> value = call.option(option); value && !whole_number(*value, false))
            return std::string(option) + " takes a whole number";
    return {};
}

std::string check_modify_record(const Invocation &call) {
    if (std::string problem = check_record_fields(call); !problem.empty())
        return problem;
    if (!whole_number(call.argument("MX"), true) || !whole_number(call.argument("TTL"), true))
        return "MX and TTL must be whole numbers";
    return {};
}

std::string check_records(const Invocation &call) {
    if (call.flag("--enabled") && call.flag("--disabled"))
        return "--enabled and --disabled exclude each other";
    // The filter values go through the same checks as add-record's fields, so a misspelt type or
    // line ends in an error and not in an empty list that looks like an answer. --host and --match
    // take any text and are not checked.
    if (const std::optional<std::string> type = call.option("--type"))
        if (std::string problem = check_type(*type); !problem.empty())
            return problem;
    if (const std::optional<std::string> line = call.option("--line"))
        return check_line(*line);
    return {};
}

// The names in the second text are the keys that handlers pass to call.argument and call.all, and
// those in the third the keys for option and flag, so a rename must be made in the handler too.
// Square brackets mark an argument that may be left out. The last field is false only for check
// and history, which work without the service. A new option also needs its entry in options, a new
// argument one in arguments.
constexpr Command commands[] = {
    {"domains", "", "", domains_command, "list the domains: 编号, 域名, 状态, 记录, group", nullptr,
     "vexora-cli --format json domains | jq -r '.[].name'"},
    {"add-domain", "NAME", "", add_domain_command, "add a domain", nullptr, "vexora-cli add-domain example.com"},
    {"remove-domain", "DOMAIN", "--yes", remove_domain_command,
     "delete a domain with all its records: asks first on a terminal (unless\n"
     "--yes), writes a snapshot of its zone into the working folder, then\n"
     "prints the commands that bring it back",
     nullptr, "vexora-cli remove-domain example.com --yes"},
    {"records", "DOMAIN", "--type --host --match --line --enabled --disabled", records_command,
     "list the records: 编号, 线路, 主机名, 记录值, 记录类型, MX优先级, TTL, 状态\n"
     "in the client's list order; a row is listed when it passes\n"
     "every filter given",
     check_records, "vexora-cli records example.com --type mx --enabled"},
    {"add-record", "DOMAIN HOST TYPE LINE VALUE", "--mx --ttl", add_record_command,
     "add a record; TTL 600 and MX 0 (1 for TYPE MX) unless given; prints the\n"
     "success text, then the new record's id on a line of its own (with\n"
     "--format json: {\"message\": text, \"id\": string})",
     check_add_record, "id=$(vexora-cli add-record example.com www A 默认 203.0.113.10 --ttl 300 | tail -n 1)"},
    {"modify-record", "DOMAIN RECORD_ID HOST TYPE LINE VALUE MX TTL", "", modify_record_command,
     "replace all fields of a record", check_modify_record,
     "vexora-cli modify-record example.com 42 www A 默认 203.0.113.11 0 600"},
    {"remove-record", "DOMAIN RECORD_ID...", "", remove_record_command,
     "delete records, one request and one message line each", nullptr, "vexora-cli remove-record example.com 42 43"},
    {"enable", "DOMAIN RECORD_ID...", "", enable_command, "enable records", nullptr,
     "vexora-cli enable example.com 42"},
    {"disable", "DOMAIN RECORD_ID...", "", disable_command, "disable records", nullptr,
     "vexora-cli disable example.com $(vexora-cli records example.com --host www | cut -f1)"},
    {"export", "DOMAIN", "", export_command,
     "the records as a zone file that name servers load: $ORIGIN in A-label\n"
     "form, a synthetic SOA, one line per record; disabled records, lines\n"
     "other than 默认 and URL records as \";vexora\" comments that plan and\n"
     "apply read back; a warning when no NS record of @ is listed",
     nullptr, "vexora-cli export example.com > example.com.zone"},
    {"plan", "DOMAIN FILE", "--prune --exit-code", plan_command,
     "the changes that make the records those of the zone file FILE: + create,\n"
     "~ modify (TTL, MX, line or status of the same host, type and value, or\n"
     "the value when a host and type hold one record in FILE and one listed),\n"
     "- remove (with --prune), the count unchanged, and the records skipped\n"
     "with their line in FILE: outside the zone; a class other than IN; a type\n"
     "the service does not hold; an SOA below @ (that of @ is passed over); a\n"
     "URL comment on a record that is no TXT; a line the service does not\n"
     "have; an NS record of @ (the service sets those itself). Errors, as\n"
     "FILE:LINE: reason (exit 2, nothing planned): what name servers refuse\n"
     "(a record without TTL before any, $GENERATE, unknown directives, NUL\n"
     "bytes, names over 255 bytes) and what the service refuses (TTL outside\n"
     "2-2147483647, MX outside 1-20, the same record twice, a CNAME beside\n"
     "other records of its host and line, TXT over 4096 bytes or not UTF-8).\n"
     "A warning names the records of one host and type whose TTLs differ",
     nullptr, "vexora-cli plan example.com example.com.zone --exit-code"},
    {"check", "[DOMAIN] FILE", "", check_command,
     "reads and checks the zone file FILE without the service (for CI before\n"
     "a merge): the errors, warnings and exit status 2 of plan, and the\n"
     "skipped lines; else \"N records, M skipped, no errors\". DOMAIN is the\n"
     "zone's name (no id), else FILE's first $ORIGIN; a CNAME beside a record\n"
     "the service lists is plan's to find. --format json: {\"records\":\n"
     "[record with \"file_line\"], \"skipped\", \"errors\", \"warnings\"}",
     nullptr, "vexora-cli check example.com example.com.zone", false},
    {"apply", "DOMAIN FILE", "--yes --prune --force-prune", apply_command,
     "shows the plan and asks (on a terminal only, unless --yes), writes a\n"
     "snapshot of the zone as it stands into the working folder, sends one\n"
     "request per change, stops at the first refusal and prints the command\n"
     "that restores the snapshot; it stops before a --prune that would remove\n"
     "too much of the zone (--force-prune). --format json: one object at the end",
     nullptr, "vexora-cli apply example.com example.com.zone"},
    {"batch", "DOMAIN", "--check", batch_command,
     "the record changes of standard input, one JSON object a line:\n"
     "{\"action\": \"create\", \"host\", \"type\", \"line\", \"value\", \"mx\", \"ttl\"} (mx and\n"
     "ttl as add-record's), {\"action\": \"modify\", \"id\", and all of those},\n"
     "{\"action\": \"remove\", \"id\"}; strings, or whole numbers for id, mx and\n"
     "ttl. All are checked first as plan checks a file, against the list:\n"
     "while any is refused, one {\"line\": N, \"error\": reason} a line and\n"
     "exit 2, nothing sent. Then one request each, in order, journaled as\n"
     "apply's, one {\"line\": N, \"result\": done|failed|unknown, \"message\":\n"
     "text, \"id\": new record's id} a line, stopping at the first not done",
     nullptr, "printf '%s\\n' '{\"action\": \"remove\", \"id\": \"42\"}' | vexora-cli batch example.com"},
    {"acme-auth", "", "--name", acme_auth_command,
     "certbot --manual-auth-hook: adds the TXT record _acme-challenge[.host]\n"
     "with $CERTBOT_VALIDATION to the account's domain that is the longest\n"
     "suffix of $CERTBOT_DOMAIN (or the record --name FULLNAME under the\n"
     "domain that is its longest suffix), then waits until the service lists\n"
     "it and the zone's name servers answer it (VEXORA_ACME_WAIT_SECONDS, at\n"
     "most and by default 60, every question to a name server included)",
     nullptr, "certbot certonly --manual --preferred-challenges dns --manual-auth-hook 'vexora-cli acme-auth' ..."},
    {"acme-cleanup", "", "--name", acme_cleanup_command,
     "certbot --manual-cleanup-hook: removes the TXT record(s) acme-auth made\n"
     "(with --name FULLNAME, those of that record)",
     nullptr, "certbot ... --manual-cleanup-hook 'vexora-cli acme-cleanup'"},
    {"served", "DNS_NAME", "", served_command,
     "whether the zone's name servers (VEXORA_DNS_SERVERS, else its NS\n"
     "records) answer what the service lists for the line 默认: one line per\n"
     "difference and name server (- listed, not answered; + answered, not\n"
     "listed; ! no answer) and exit status 1 when there is any; at most 60 s in\n"
     "all, and a server that gives no answer is not asked again",
     nullptr, "vexora-cli served www.example.com"},
    {"history", "[DOMAIN]", "", history_command,
     "the changes this user's programs sent (vexora-cli and the desktop client),\n"
     "newest first, from the journal in $XDG_DATA_HOME/vexora/journal.jsonl\n"
     "(~/.local/share/vexora; %APPDATA%\\vexora on Windows); each is written\n"
     "before it is sent and completed with its result: done, failed, unknown\n"
     "(sent, no reply) or unfinished (the program ended first); DOMAIN by id\n"
     "or name, without asking the service",
     nullptr, "vexora-cli history example.com", false},
    {"undo", "ENTRY", "--yes --include-conflicts --force-prune", undo_command,
     "the inverse of exactly what a history entry did (a change, an apply, an\n"
     "import), each change only where its record is still as it left it: a\n"
     "record changed or removed since is a conflict, shown and sent only with\n"
     "--include-conflicts; past the removal limit it stops unless --force-prune;\n"
     "then asks as apply does and writes a snapshot.\n"
     "Another account's entry, or one whose domain id is not the id the account\n"
     "lists for its domain's name, is refused. To put back a whole zone, apply\n"
     "its snapshot: vexora-cli apply DOMAIN SNAPSHOT --prune",
     nullptr, "vexora-cli undo 20270104T101500Z-4242-1"},
};

// A summary ending in ": " is meant to be followed by what its choices function returns.
// check_type and check_line build their error messages from the same two functions, so help and
// errors list the same values.
constexpr Argument arguments[] = {
    {"DOMAIN", "a domain id (all digits) or a domain name from the domain list, as\n"
               "U-label or A-label (compared in A-label form after UTS #46 mapping)"},
    {"NAME", "the domain name to add"},
    {"ENTRY", "a history entry, its second column (entry)"},
    {"RECORD_ID", "a record's id, the first column of records"},
    {"HOST", "the host name, @ for the domain itself"},
    {"TYPE", "the record type, in any case (sent in capitals): ", listed_record_types},
    {"LINE", "the line, exactly: ", listed_record_lines},
    {"VALUE", "the record's value"},
    {"MX", "the MX priority, a whole number (may be empty)"},
    {"TTL", "the TTL in seconds, a whole number (may be empty)"},
    {"FILE", "a zone file, as export writes it or name servers load it"},
    {"DNS_NAME", "a domain of the account (every name it lists) or a name under one\n"
                 "(that name only), as U-label or A-label"},
};

// An empty second text makes a flag: "--prune" takes no value, "--ttl" takes one. The command
// names that open many of the summaries are only text for the reader; which command accepts an
// option is set by the options field in commands.
constexpr Option options[] = {
    {"--format", "table|tsv|json",
     "lists as an aligned table with headers (the default on a terminal),\n"
     "tab-separated lines without a header (the default otherwise),\n"
     "or JSON (below); in table and tsv a\n"
     "cell's tab, line feed, carriage return and backslash read \\t \\n \\r \\\\,\n"
     "other control characters, DEL and bytes that are not UTF-8 \\x1b,\n"
     "C1 controls, bidirectional overrides and marks, line and paragraph\n"
     "separators, U+FEFF and U+200B \\u009b \\u202e; JSON writes controls,\n"
     "DEL and those characters as \\u escapes"},
    {"--password-stdin", "", "read the password from the first line of standard input"},
    {"--help", "", "this text (also -h); after a command, that command's own"},
    {"--version", "", "the version (also -V)"},
    {"--mx", "N", "add-record: the MX priority"},
    {"--ttl", "N", "add-record: the TTL in seconds"},
    {"--type", "TYPE", "records: only this record type"},
    {"--host", "HOST", "records: only this host name, exactly (@ for the domain itself)"},
    {"--match", "TEXT",
     "records: TEXT occurs in the host name, value, line, type, TTL or\n"
     "status (ASCII letters without case, other text exactly)"},
    {"--line", "LINE", "records: only this line"},
    {"--enabled", "", "records: only enabled records"},
    {"--disabled", "", "records: only disabled records"},
    {"--exit-code", "", "plan: exit status 4 when changes are pending"},
    {"--prune", "", "plan, apply: remove the records that FILE does not hold"},
    {"--force-prune", "",
     "apply: remove them also when that is every record of the zone, or more\n"
     "than 30% of a zone of 10 or more records (without it apply stops)"},
    {"--yes", "", "apply, remove-domain, undo: no question"},
    {"--include-conflicts", "", "undo: also the records changed since the entry"},
    {"--name", "FULLNAME",
     "acme-auth, acme-cleanup: the TXT record's full name (any name under a\n"
     "domain of the account, as an ACME client's alias modes use), in place\n"
     "of _acme-challenge.$CERTBOT_DOMAIN"},
    {"--check", "", "batch: check the changes, send none"},
};

} // namespace

// record_type_named gives an empty name for a type it does not know. So "mx" passes, and "FOO"
// yields: unknown record type "FOO", followed by the list of those allowed.
std::string check_type(const std::string &type) {
    return record_type_named(type).empty()
               ? "unknown record type \"" + type + "\" (one of " + listed_record_types() + ", in any case)"
               : "";
}

// Unlike the type, the line is not turned into another spelling: the handlers send and compare the
// text just as it was typed.
std::string check_line(const std::string &line) {
    return is_record_line(line) ? "" : "unknown line \"" + line + "\" (one of " + listed_record_lines() + ")";
}

// The tables are private to this file, and these three functions are the way to them from outside.
// The spans refer to constant arrays that last as long as the program, and their length follows
// the array, so an added entry needs no count to be changed.
std::span<const Command> command_table() {
    return commands;
}

std::span<const Option> option_table() {
    return options;
}

std::span<const Argument> argument_table() {
    return arguments;
}

// call.command must be set; it is null in a fresh Invocation and may stay so when only --help or
// --version was asked for. The command's check is not called here, so it has to have run and found
// nothing before this point.
int run_command(const Invocation &call, OutputFormat format, const Streams &io) {
    // A run's changes (an apply, an undo, several ids) follow each other closely: one connection.
    const ChangeSession changes;
    // The session has to be a named local: it lives until the handler has returned, whereas an
    // unnamed temporary would be gone before the handler started.
    return call.command->run(call, format, io);
}

} // namespace vexora::cli
