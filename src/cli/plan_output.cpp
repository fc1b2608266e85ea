/*
 * Turns a finished zone plan into output, as lines for people or as JSON for scripts, without
 * changing the plan. Both forms walk plan.changes in order, and a change's kind decides whether
 * its held record (what the service lists), its wanted one (what the file asks for) or both are
 * read. The JSON is put together by hand from fragments: the helpers return pieces without a
 * trailing comma or newline, and their callers add the separators.
 */
#include "cli/plan_output.h"

#include "cli/output_format.h"
#include "zone/reason_text.h"

namespace vexora::cli {

using zone::PlannedChange;
using zone::reason_text;

std::string describe(const PlannedChange &change) {
    if (change.kind == PlannedChange::Kind::remove) {
        const zone::ZoneRecord &h = change.held;
        return "- " + tsv_escape(h.host) + " " + tsv_escape(h.type) + " " + tsv_escape(h.line) + " " +
               tsv_escape(h.value) + " (id " + tsv_escape(change.id) + ")";
    }
    const zone::ZoneRecord &w = change.wanted;
    // A wanted value is shown as service_value gives it, the same text the value comparison
    // further down uses.
    std::string text = (change.kind == PlannedChange::Kind::create ? "+ " : "~ ") + tsv_escape(w.host) + " " + w.type +
                       " " + tsv_escape(w.line) + " " + tsv_escape(zone::service_value(w)) + " (";
    if (change.kind == PlannedChange::Kind::create) {
        text += "TTL " + w.ttl;
        if (w.type == "MX")
            text += ", MX " + w.mx;
        if (!w.enabled)
            text += ", disabled";
        return text + ")";
    }
    const zone::ZoneRecord &l = change.held;
    std::string details;
    // Adds a field only when its two texts differ, with a comma only after an earlier one. A TTL
    // going from 600 to 3600 with all else equal leaves details as "TTL 600 -> 3600".
    const auto add = [&](const std::string &what, const std::string &from, const std::string &to) {
        if (from != to)
            details += (details.empty() ? "" : ", ") + what + from + " -> " + to;
    };
    // The plan's own flag decides here, so texts that differ while the flag is false are not shown
    // as a change of value.
    if (change.value_differs)
        add("value ", tsv_escape(l.value), tsv_escape(zone::service_value(w)));
    add("TTL ", l.ttl, zone::number_text(w.ttl));
    if (w.type == "MX")
        add("MX ", l.mx, zone::number_text(w.mx));
    add("line ", tsv_escape(l.line), tsv_escape(w.line));
    // No label is needed, since "enabled -> disabled" says what it is about.
    add("", l.enabled ? "enabled" : "disabled", w.enabled ? "enabled" : "disabled");
    return text + details + ", id " + tsv_escape(change.id) + ")";
}

std::string skipped_text(const zone::ZonePlan &plan) {
    std::string out;
    for (const zone::SkippedRecord &skipped : plan.skipped)
        out += "skipped line " + std::to_string(skipped.file_line) + ": " + tsv_escape(skipped.record) + " (" +
               tsv_escape(reason_text(skipped.reason)) + ")\n";
    return out;
}

// plan.errors and plan.warnings are not part of this text; a caller that wants them seen has to
// print them itself.
std::string plan_text(const zone::ZonePlan &plan, bool force_prune) {
    std::string out;
    for (const PlannedChange &change : plan.changes)
        out += describe(change) + "\n";
    out += skipped_text(plan);
    // Indexed by the numeric value of Kind and read back below as create, modify, remove. Kind
    // must keep that order, and a fourth kind would write past the array.
    int counts[3] = {};
    for (const PlannedChange &change : plan.changes)
        ++counts[static_cast<int>(change.kind)];
    // Skipped lines do not count as changes, so a plan holding only those still ends in "no
    // changes".
    if (plan.changes.empty())
        out += "no changes, " + std::to_string(plan.unchanged) + " unchanged\n";
    else
        out += std::to_string(counts[0]) + " to create, " + std::to_string(counts[1]) + " to modify, " +
               std::to_string(counts[2]) + " to remove, " + std::to_string(plan.unchanged) + " unchanged\n";
    if (plan.kept > 0)
        out += std::to_string(plan.kept) + " listed but not in the file, kept (--prune removes them)\n";
    // force_prune alters only the wording here; a limit that was hit is reported either way.
    if (plan.removal_limit)
        out += (force_prune ? "past the removal limit, as --force-prune says: " : "apply stops here: ") +
               reason_text(*plan.removal_limit) + (force_prune ? "\n" : " (--force-prune carries it out)\n");
    return out;
}

namespace {

// A whole number as JSON writes it, or the text as a string.
std::string json_number(const std::string &text) {
    return is_json_number(text) ? text : json_quote(text);
}

// The record list's JSON keys, for a record of the file or of the list.
std::string record_json(const zone::ZoneRecord &r, bool from_file) {
    // Only a file's record goes through service_value; a listed one already carries the service's
    // own text. That keeps "before" and "after" comparable.
    return "{\"host\": " + json_quote(r.host) + ", \"type\": " + json_quote(r.type) +
           ", \"line\": " + json_quote(r.line) +
           ", \"value\": " + json_quote(from_file ? zone::service_value(r) : r.value) +
           ", \"mx\": " + json_number(zone::number_text(r.mx)) + ", \"ttl\": " + json_number(zone::number_text(r.ttl)) +
           ", \"enabled\": " + (r.enabled ? "true" : "false") + "}";
}

// Zero or less stands for no line in the file and becomes null; plan_json passes 0 for a removal.
std::string line_json(int file_line) {
    return file_line > 0 ? std::to_string(file_line) : "null";
}

// Items, one a line, as the members of a JSON array.
std::string json_array(const std::vector<std::string> &items) {
    if (items.empty())
        return "[]";
    std::string out = "[\n";
    // JSON allows no comma after the last item: of two items, the first ends in ",\n" and the
    // second in "\n".
    for (size_t i = 0; i < items.size(); ++i)
        out += "    " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
    return out + "  ]";
}

// The members plan and check share: "skipped", "errors", "warnings".
std::string problems_json(const zone::ZonePlan &plan) {
    std::vector<std::string> skipped, errors, warnings;
    for (const zone::SkippedRecord &s : plan.skipped)
        skipped.push_back("{\"file_line\": " + line_json(s.file_line) + ", \"record\": " + json_quote(s.record) +
                          ", \"reason\": " + json_quote(reason_text(s.reason)) + "}");
    for (const zone::LineError &e : plan.errors)
        errors.push_back("{\"file_line\": " + line_json(e.file_line) +
                         ", \"reason\": " + json_quote(reason_text(e.reason)) + "}");
    for (const zone::LineWarning &w : plan.warnings)
        warnings.push_back(json_quote(warning_text(w)));
    return "  \"skipped\": " + json_array(skipped) + ",\n  \"errors\": " + json_array(errors) +
           ",\n  \"warnings\": " + json_array(warnings);
}

} // namespace

// Reads the wanted record of each change whatever its kind, so the plan must hold no removals, as
// is the case against an empty zone.
std::string check_json(const zone::ZonePlan &plan) {
    std::vector<std::string> records;
    for (const PlannedChange &change : plan.changes) {
        std::string json = record_json(change.wanted, true);
        // Puts the extra member just before the closing brace, so "true}" becomes "true,
        // "file_line": 12}". This relies on the brace being the last character record_json writes.
        json.insert(json.size() - 1, ", \"file_line\": " + line_json(change.wanted.file_line));
        records.push_back(std::move(json));
    }
    return "{\n  \"records\": " + json_array(records) + ",\n" + problems_json(plan) + "\n}\n";
}

std::string warning_text(const zone::LineWarning &warning) {
    return (warning.file_line > 0 ? "line " + std::to_string(warning.file_line) + ": " : std::string()) +
           reason_text(warning.reason);
}

std::string plan_json(const zone::ZonePlan &plan, const ApplyOutcome *outcome) {
    // In the order of Kind's values, like counts; the three must change together.
    static constexpr const char *actions[] = {"create", "modify", "remove"};
    int counts[3] = {};
    std::vector<std::string> changes;
    for (const PlannedChange &change : plan.changes) {
        const int kind = static_cast<int>(change.kind);
        ++counts[kind];
        // A create has nothing before it and a remove nothing after it, so that side is written as
        // null; a modify has both.
        const bool before = change.kind != PlannedChange::Kind::create;
        const bool after = change.kind != PlannedChange::Kind::remove;
        changes.push_back("{\"action\": \"" + std::string(actions[kind]) +
                          "\", \"id\": " + (change.id.empty() ? "null" : json_quote(change.id)) +
                          ", \"file_line\": " + line_json(after ? change.wanted.file_line : 0) +
                          ", \"before\": " + (before ? record_json(change.held, false) : "null") +
                          ", \"after\": " + (after ? record_json(change.wanted, true) : "null") + "}");
    }
    // The counts come first in the object but are complete only once the loop has run, so the
    // changes are collected beforehand.
    std::string out = "{\n  \"create\": " + std::to_string(counts[0]) + ", \"modify\": " + std::to_string(counts[1]) +
                      ", \"remove\": " + std::to_string(counts[2]) +
                      ", \"unchanged\": " + std::to_string(plan.unchanged) +
                      ", \"kept\": " + std::to_string(plan.kept) + ",\n";
    out += "  \"changes\": " + json_array(changes) + ",\n";
    out += problems_json(plan) + ",\n";
    out += "  \"removal_limit\": " + (plan.removal_limit ? json_quote(reason_text(*plan.removal_limit)) : "null");
    // Without an outcome these four keys are absent, not null. With one, empty texts become null
    // while "done" stays a number, 0 included.
    if (outcome) {
        const auto text_or_null = [](const std::string &text) { return text.empty() ? "null" : json_quote(text); };
        out += ",\n  \"snapshot\": " + text_or_null(outcome->snapshot) +
               ", \"done\": " + std::to_string(outcome->done) + ", \"failure\": " + text_or_null(outcome->failure) +
               ",\n  \"restore\": " + text_or_null(outcome->restore);
    }
    return out + "\n}\n";
}

} // namespace vexora::cli
