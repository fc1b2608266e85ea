#include "cli/zone_commands.h"

#include "api/list_records.h"
#include "api/message_texts.h"
#include "api/record_operations.h"
#include "cli/change_history.h"
#include "cli/domain_resolution.h"
#include "cli/list_fetch.h"
#include "cli/output_format.h"
#include "cli/plan_output.h"
#include "text/utf8_path.h"
#include "zone/international_name.h"
#include "zone/reason_text.h"
#include "zone/record_change.h"
#include "zone/zone_plan.h"
#include "zone/zone_snapshot.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <set>
#include <unordered_map>

namespace vexora::cli {

std::string write_snapshot(const Streams &io, const Domain &domain, const RowTable &listed, int &status) {
    const zone::SnapshotWrite written = zone::write_snapshot({}, domain.name, listed);
    if (written.path.empty())
        status = report_error(io, exit_refused, tsv_escape(written.error) + ": nothing changed");
    return written.path;
}

std::string shell_quoted(const std::string &text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool asked_yes(const Streams &io, const std::string &question) {
    io.err << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    return answer == "y" || answer == "Y" || answer == "yes";
}

namespace {

using zone::PlannedChange;
using zone::reason_text;
using zone::ZonePlan;
using zone::ZoneRead;
using zone::ZoneRecord;

// The file's text; false with the error reported (a usage error: the file is the caller's).
bool file_text(const Streams &io, const std::string &path, std::string &text, int &status) {
    std::optional<std::string> content = read_named_file(path);
    if (!content) {
        status = report_error(io, exit_usage, tsv_escape(path) + ": " + std::strerror(errno));
        return false;
    }
    text = std::move(*content);
    return true;
}

// The zone file, parsed on a thread of its own while the domain and its records are fetched: a
// large zone's parse costs about what its fetch does.
class ParseWhileFetching {
public:
    // Reads the file and starts its parse, relative to DOMAIN when that is a name; false with the
    // error reported (a usage error: the file is the caller's).
    bool start(const Invocation &call, const Streams &io, int &status) {
        if (!file_text(io, call.argument("FILE"), m_text, status))
            return false;
        const std::string &argument = call.argument("DOMAIN");
        if (argument.find_first_not_of("0123456789") != std::string::npos) {
            m_origin = zone::comparable_name(argument);
            m_reading = std::async(std::launch::async, [this] { return zone::read_zone(m_text, m_origin); });
        }
        return true;
    }
    // The parse relative to the domain found; an id named it, or the name was another form of it.
    ZoneRead result(const Domain &domain) {
        ZoneRead read = m_reading.valid() ? m_reading.get() : ZoneRead{};
        if (m_origin.empty() || zone::comparable_name(domain.name) != m_origin)
            read = zone::read_zone(m_text, domain.name);
        return read;
    }
    ~ParseWhileFetching() {
        if (m_reading.valid())
            m_reading.wait();
    }

private:
    std::string m_text, m_origin;
    std::future<ZoneRead> m_reading;
};

// The domain's records, the file and the plan between them; false with the failure reported.
struct Planned {
    RowTable listed;
    ZonePlan plan;
};

// "FILE:LINE: reason" for each on standard error; exit_usage, or exit_ok when there are none.
int report_line_errors(const Invocation &call, const Streams &io, const std::vector<zone::LineError> &errors) {
    int status = exit_ok;
    for (const zone::LineError &error : errors)
        status = report_error(io, exit_usage,
                              tsv_escape(call.argument("FILE")) + ":" + std::to_string(error.file_line) + ": " +
                                  tsv_escape(reason_text(error.reason)));
    return status;
}

bool make_planned(const Invocation &call, const Streams &io, const Domain &domain, ParseWhileFetching &reading,
                  Planned &planned, int &status) {
    std::optional<RowTable> listed = records_or_report(io, domain.id, status);
    if (!listed)
        return false;
    const ZoneRead file = reading.result(domain);
    planned.listed = std::move(*listed);
    planned.plan = zone::make_plan(file, planned.listed, {.prune = call.flag("--prune")});
    return true;
}

// One request of a change; the message and its success text.
struct Sent {
    std::string message;
    std::string_view success;
};

// The requests of a change, as the windows send and journal them (each an entry of the apply's
// group), up to the first refusal. A record the file holds disabled is created here and disabled
// once every change is sent (disable_created).
std::vector<Sent> send(const Streams &io, const Domain &domain, const PlannedChange &change, const std::string &group) {
    std::vector<Sent> sent;
    for (const zone::RecordChange &request : zone::planned_requests(change)) {
        if (request.action != "create" && request.before.id.empty())
            break;
        zone::JournalEntry entry = journal_entry(domain, request.action);
        entry.before = request.before;
        entry.after = request.after;
        entry.group = group;
        const std::string_view success = zone::success_text(request);
        sent.push_back({send_journaled(io, entry, success,
                                       [&](std::string &created) {
                                           return zone::send_record_change(domain.id, request, &created);
                                       }),
                        success});
        if (sent.back().message != sent.back().success)
            break;
    }
    return sent;
}

// Created records that the file wants disabled: the service creates every record enabled, so they
// are found in a fresh list (ids the old list did not hold) and disabled.
int disable_created(const Streams &io, const Domain &domain, const RowTable &before,
                    const std::vector<const ZoneRecord *> &wanted_disabled, const std::string &group,
                    std::string &failure) {
    int status = exit_ok;
    std::optional<RowTable> after = records_or_report(io, domain.id, status);
    if (!after) {
        failure = "the list after the creations";
        return status;
    }
    std::set<std::string> old_ids;
    for (int r = 0; r < before.row_count(); ++r)
        old_ids.insert(before.cell(r, record_id));
    // The new rows by identity and line, each taken once.
    std::unordered_map<std::string, std::vector<int>> created;
    for (int r = after->row_count() - 1; r >= 0; --r)
        if (!old_ids.contains(after->cell(r, record_id)) && after->cell(r, record_status) == texts::record_enabled)
            created[zone::record_identity(after->cell(r, record_host), after->cell(r, record_type),
                                          after->cell(r, record_value)) +
                    '\0' + after->cell(r, record_line)]
                .push_back(r);
    for (const ZoneRecord *w : wanted_disabled) {
        std::vector<int> &rows = created[zone::record_identity(w->host, w->type, w->value) + '\0' + w->line];
        if (rows.empty())
            continue; // not listed: nothing to disable
        const int r = rows.back();
        rows.pop_back();
        zone::JournalEntry entry = journal_entry(domain, "disable");
        entry.before = zone::journal_record(*after, r);
        entry.after = entry.before;
        entry.after.enabled = false;
        entry.group = group;
        const std::string message = send_journaled(io, entry, texts::status_set, [&](std::string &) {
            return set_record_status(domain.id, entry.before.id, "disable");
        });
        if (message != texts::status_set) {
            failure = "disable " + w->host + " " + w->type + ": " + change_message_text(message);
            return message == texts::connect_failed ? exit_no_reply : exit_refused;
        }
    }
    return exit_ok;
}

// Reads FILE, finds DOMAIN, lists its records and plans between them, then runs the step; the exit
// status of the first failure, reported, or the step's.
int with_plan(const Invocation &call, const Streams &io,
              const std::function<int(const Domain &, const Planned &)> &step) {
    ParseWhileFetching reading;
    if (int status = exit_ok; !reading.start(call, io, status))
        return status;
    return with_domain(io, call.argument("DOMAIN"), true, [&](const Domain &domain) -> int {
        Planned planned;
        int status = exit_ok;
        if (!make_planned(call, io, domain, reading, planned, status))
            return status;
        return step(domain, planned);
    });
}

// The plan's warnings, and the errors that keep anything from being sent ("FILE:LINE: reason"), on
// standard error; exit_usage while errors remain, else exit_ok.
int report_plan_problems(const Invocation &call, OutputFormat format, const Streams &io, const ZonePlan &plan) {
    if (format != OutputFormat::json)
        for (const zone::LineWarning &warning : plan.warnings)
            io.err << "vexora-cli: warning: " << tsv_escape(warning_text(warning)) << "\n";
    return report_line_errors(call, io, plan.errors);
}

// The plan as the format prints it; no plan in text while errors remain (they go to standard
// error), and JSON's object then holds them with no changes.
void print_plan(const Invocation &call, OutputFormat format, const Streams &io, const ZonePlan &plan) {
    if (format == OutputFormat::json)
        io.out << plan_json(plan, nullptr);
    else if (plan.errors.empty())
        io.out << plan_text(plan, call.flag("--force-prune")) << std::flush;
}

} // namespace

int plan_command(const Invocation &call, OutputFormat format, const Streams &io) {
    return with_plan(call, io, [&](const Domain &, const Planned &planned) {
        const ZonePlan &plan = planned.plan;
        print_plan(call, format, io, plan);
        if (int status = report_plan_problems(call, format, io, plan); status != exit_ok)
            return status;
        return call.flag("--exit-code") && !plan.changes.empty() ? int(exit_changes_pending) : int(exit_ok);
    });
}

int check_command(const Invocation &call, OutputFormat format, const Streams &io) {
    std::string text;
    int status = exit_ok;
    const std::string &path = call.argument("FILE");
    if (!file_text(io, path, text, status))
        return status;
    std::string origin = call.arguments.contains("DOMAIN") ? call.argument("DOMAIN") : zone::file_origin(text);
    if (origin.empty())
        return report_error(io, exit_usage,
                            tsv_escape(path) +
                                ": no DOMAIN given and no $ORIGIN before the first record to take it from");
    if (origin.find_first_not_of("0123456789") == std::string::npos)
        return report_error(io, exit_usage, "check takes the domain's name, not its id: it asks no service");
    const ZoneRead file = zone::read_zone(text, origin);
    // Against an empty zone: what the service refuses of the records themselves; what depends on
    // the records listed (a CNAME beside one of them) is plan's to find.
    const ZonePlan plan = zone::make_plan(file, RowTable(), {});
    if (format == OutputFormat::json) {
        io.out << check_json(plan);
    } else if (plan.errors.empty()) {
        const auto counted = [](size_t count, const char *one, const char *more) {
            return std::to_string(count) + " " + (count == 1 ? one : more);
        };
        io.out << skipped_text(plan) << counted(plan.changes.size(), "record", "records") << ", " << plan.skipped.size()
               << " skipped, no errors\n";
    }
    return report_plan_problems(call, format, io, plan);
}

int apply_command(const Invocation &call, OutputFormat format, const Streams &io) {
    return with_plan(call, io, [&](const Domain &domain, const Planned &planned) -> int {
        int status = exit_ok;
        const ZonePlan &plan = planned.plan;
        const bool json = format == OutputFormat::json;
        ApplyOutcome outcome;
        const auto finish = [&](int result) {
            if (json)
                io.out << plan_json(plan, &outcome);
            return result;
        };
        if (!json)
            print_plan(call, format, io, plan);
        if (int problems = report_plan_problems(call, format, io, plan); problems != exit_ok) {
            io.err << "nothing changed\n";
            return finish(problems);
        }
        if (plan.changes.empty())
            return finish(exit_ok);
        if (plan.removal_limit && !call.flag("--force-prune"))
            return finish(report_error(io, exit_usage,
                                       "apply stops here: " + reason_text(*plan.removal_limit) +
                                           " (--force-prune carries it out): nothing changed"));
        const std::string count = std::to_string(plan.changes.size());
        if (!call.flag("--yes")) {
            if (!isatty(STDIN_FILENO))
                return finish(report_error(io, exit_usage,
                                           "no terminal to ask on: nothing changed (--yes applies without "
                                           "a question)"));
            if (json)
                io.err << plan_text(plan, call.flag("--force-prune"));
            if (!asked_yes(io, "apply these " + count + " changes to " + tsv_escape(domain.name) + "?")) {
                io.err << "nothing changed\n";
                return finish(exit_refused);
            }
        }
        const std::string snapshot = write_snapshot(io, domain, planned.listed, status);
        if (snapshot.empty())
            return finish(status);
        outcome.snapshot = snapshot;
        if (!json)
            io.out << "snapshot of the zone as it was: " << snapshot << "\n" << std::flush;

        // The whole apply is one entry of the history, its snapshot what undoes it, and each request
        // an entry of its own within it.
        const CliJournal journal(io);
        zone::JournalEntry applied = journal_entry(domain, "import");
        applied.snapshot = snapshot;
        journal.begin(applied);
        const bool progress = isatty(STDERR_FILENO);
        size_t done = 0;
        std::string failure;
        std::vector<const ZoneRecord *> to_disable;
        for (const PlannedChange &change : plan.changes) {
            if (progress)
                io.err << "\r[" << done + 1 << "/" << count << "] " << describe(change) << "\x1b[K" << std::flush;
            for (const Sent &sent : send(io, domain, change, applied.entry)) {
                if (sent.message != sent.success) {
                    const std::string said = change_message_text(sent.message);
                    failure = describe(change) + ": " + said;
                    outcome.failure = said.substr(0, said.find('\n'));
                    status = sent.message == texts::connect_failed ? exit_no_reply : exit_refused;
                    break;
                }
            }
            if (!failure.empty())
                break;
            if (change.kind == PlannedChange::Kind::create && !change.wanted.enabled)
                to_disable.push_back(&change.wanted);
            ++done;
        }
        outcome.done = done;
        if (progress)
            io.err << "\r\x1b[K" << std::flush;
        // Also after a refusal: a record the file holds disabled must not stay served.
        std::string disable_failure;
        const int disabled = to_disable.empty() ? exit_ok
                                                : disable_created(io, domain, planned.listed, to_disable, applied.entry,
                                                                  disable_failure);

        journal.finish(applied, failure.empty() ? "" : outcome.failure, "");
        if (!json)
            io.out << "done: " << done << " of " << count << " changes\n";
        if (!failure.empty()) {
            io.err << "stopped at: " << failure << "\n";
            // A change sent without a reply may have been carried out: it is not among those not done.
            size_t next = done;
            if (status == exit_no_reply)
                io.err << "outcome unknown: 1 change (sent, no reply: the service may have carried it out)\n  "
                       << describe(plan.changes[next++]) << "\n";
            io.err << "not done: " << plan.changes.size() - next << " changes\n";
            constexpr size_t shown = 10;
            for (size_t i = next; i < plan.changes.size() && i < next + shown; ++i)
                io.err << "  " << describe(plan.changes[i]) << "\n";
            if (plan.changes.size() - next > shown)
                io.err << "  and " << plan.changes.size() - next - shown << " more\n";
        }
        if (!disable_failure.empty())
            io.err << "not done: " << disable_failure
                   << " (and the records after it that the file holds disabled are enabled)\n";
        status = std::max(status, disabled);
        // By name when it reads as typed, else by id: the line is meant to be pasted into a shell. The
        // snapshot may well remove most of the zone (what this apply created): it is the zone as it was.
        const bool plain_name = tsv_escape(domain.name) == domain.name;
        outcome.restore = "vexora-cli apply " + shell_quoted(plain_name ? domain.name : domain.id) + " " +
                          shell_quoted(snapshot) + " --yes --prune --force-prune";
        if (!json)
            io.out << "to restore the zone as it was: " << outcome.restore << "\n";
        return finish(status);
    });
}

} // namespace vexora::cli
