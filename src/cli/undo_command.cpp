#include "cli/undo_command.h"

#include "api/client_state.h"
#include "api/message_texts.h"
#include "cli/change_history.h"
#include "cli/domain_resolution.h"
#include "cli/list_fetch.h"
#include "cli/output_format.h"
#include "cli/plan_output.h"
#include "cli/zone_commands.h"
#include "zone/reason_text.h"
#include "zone/record_change.h"
#include "zone/undo_plan.h"

#include <unistd.h>

namespace vexora::cli {
namespace {

// "www A 默认 192.0.2.1 (TTL 600)", or "none" for a record there is not.
std::string record_text(const zone::JournalRecord &r) {
    if (!r.present)
        return "none";
    std::string text = tsv_escape(r.host) + " " + tsv_escape(r.type) + " " + tsv_escape(r.line) + " " +
                       tsv_escape(r.value) + " (TTL " + tsv_escape(r.ttl);
    if (r.type == "MX")
        text += ", MX " + tsv_escape(r.mx);
    return text + (r.enabled ? "" : ", disabled") + ")";
}

// What names the entry: its time, program, action and host.
std::string entry_text(const zone::UndoTarget &target) {
    const zone::JournalEntry &e = target.entry;
    std::string text =
        tsv_escape(e.entry) + " (" + tsv_escape(e.time) + ", " + tsv_escape(e.program) + ", " + tsv_escape(e.action);
    const zone::JournalRecord &record = e.after.present ? e.after : e.before;
    if (!record.host.empty())
        text += ", " + tsv_escape(record.host) + " " + tsv_escape(record.type);
    return text + ")";
}

// Sends the changes of the plan as one "undo" entry with each request an entry of its group; the
// first refusal's message stops it. The number of changes carried out; failure names the one that
// stopped it.
size_t send_undo(const Streams &io, const Domain &domain, const zone::ZonePlan &plan, const std::string &snapshot,
                 std::string &failure, int &status) {
    const CliJournal journal(io);
    zone::JournalEntry whole = journal_entry(domain, "undo");
    whole.snapshot = snapshot;
    journal.begin(whole);
    size_t done = 0;
    for (const zone::PlannedChange &change : plan.changes) {
        std::string created;
        for (zone::RecordChange &request : zone::planned_requests(change)) {
            // A record that was disabled comes back disabled: by the id its creation gave.
            if (request.action != "create" && request.before.id.empty())
                request.before.id = request.after.id = created;
            zone::JournalEntry entry = journal_entry(domain, request.action);
            entry.before = request.before;
            entry.after = request.after;
            entry.group = whole.entry;
            const std::string_view success = zone::success_text(request);
            const std::string message = send_journaled(
                io, entry, success, [&](std::string &id) { return zone::send_record_change(domain.id, request, &id); });
            if (request.action == "create")
                created = entry.created_id;
            if (message != success) {
                failure = describe(change) + ": " + change_message_text(message);
                status = message == texts::connect_failed ? exit_no_reply : exit_refused;
                break;
            }
        }
        if (!failure.empty())
            break;
        ++done;
    }
    journal.finish(whole, failure.empty() ? "" : failure, "");
    return done;
}

} // namespace

int undo_command(const Invocation &call, OutputFormat, const Streams &io) {
    const std::string id = call.argument("ENTRY");
    const std::string path = CliJournal(io).path();
    if (path.empty())
        return report_error(io, exit_usage, "no home folder (HOME, XDG_DATA_HOME) holds a history");
    const zone::UndoFind found = zone::find_undoable(path, [&](const zone::JournalEntry &e) { return e.entry == id; });
    if (!found.scan.error.empty())
        return report_error(io, exit_usage, found.scan.error);
    if (!found.target)
        return report_error(io, exit_usage,
                            "no entry " + tsv_escape(id) + " that can be undone in the history (vexora-cli history)");
    const zone::UndoTarget &target = *found.target;
    const std::string account = zone::account_fingerprint(client_state().account);
    if (target.entry.account != account)
        return report_error(io, exit_usage, "entry " + tsv_escape(id) + " is another account's: nothing changed");
    if (target.entry.domain.empty() || target.entry.domain.find_first_not_of("0123456789") == std::string::npos)
        return report_error(io, exit_usage, "entry " + tsv_escape(id) + " names no domain: nothing changed");
    // The domain by the name the entry holds, as the account's list has it; its id must be the entry's.
    return with_domain(io, target.entry.domain, true, [&](const Domain &domain) -> int {
        switch (zone::undo_refusal(target, account, domain.id, domain.name)) {
        case zone::UndoRefusal::none:
            break;
        case zone::UndoRefusal::other_account:
            return report_error(io, exit_usage, "entry " + tsv_escape(id) + " is another account's: nothing changed");
        case zone::UndoRefusal::other_domain:
            return report_error(io, exit_usage,
                                "entry " + tsv_escape(id) + " names the domain " + tsv_escape(target.entry.domain) +
                                    " by id " + tsv_escape(target.entry.domain_id) +
                                    ", but the account lists it by id " + tsv_escape(domain.id) + ": nothing changed");
        case zone::UndoRefusal::nothing_to_undo:
            return report_error(io, exit_usage, "entry " + tsv_escape(id) + " changed nothing that can be undone");
        }
        int status = exit_ok;
        const std::optional<RowTable> listed = records_or_report(io, domain.id, status);
        if (!listed)
            return status;
        const zone::UndoPlan undo = zone::plan_undo(target, *listed);
        const bool with_conflicts = call.flag("--include-conflicts");
        io.out << "undo of " << entry_text(target) << "\n";
        size_t conflicts = 0;
        for (const zone::UndoStep &step : undo.steps)
            if (step.conflict) {
                ++conflicts;
                io.out << "! conflict, changed since: now " << record_text(step.now) << "; undo makes it "
                       << record_text(step.undone) << "\n";
            }
        const zone::ZonePlan plan = zone::undo_changes(undo, std::vector<bool>(undo.steps.size(), with_conflicts));
        io.out << plan_text(plan, call.flag("--force-prune"));
        if (conflicts > 0 && !with_conflicts)
            io.out << conflicts << " conflict(s) not sent (--include-conflicts sends them too)\n";
        if (plan.changes.empty())
            return static_cast<int>(exit_ok);
        if (plan.removal_limit && !call.flag("--force-prune"))
            return report_error(io, exit_usage,
                                "undo stops here: " + zone::reason_text(*plan.removal_limit) +
                                    " (--force-prune carries it out): nothing changed");
        const std::string count = std::to_string(plan.changes.size());
        if (!call.flag("--yes")) {
            if (!isatty(STDIN_FILENO))
                return report_error(io, exit_usage,
                                    "no terminal to ask on: nothing changed (--yes undoes without a question)");
            if (!asked_yes(io, "undo with these " + count + " changes to " + tsv_escape(domain.name) + "?")) {
                io.err << "nothing changed\n";
                return static_cast<int>(exit_refused);
            }
        }
        const std::string snapshot = write_snapshot(io, domain, *listed, status);
        if (snapshot.empty())
            return status;
        io.out << "snapshot of the zone as it was: " << snapshot << "\n" << std::flush;
        std::string failure;
        const size_t done = send_undo(io, domain, plan, snapshot, failure, status);
        io.out << "done: " << done << " of " << count << " changes\n";
        if (!failure.empty())
            io.err << "stopped at: " << failure << "\n";
        return status;
    });
}

} // namespace vexora::cli
