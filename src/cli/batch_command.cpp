#include "cli/batch_command.h"

#include "api/list_records.h"
#include "api/message_texts.h"
#include "api/record_choices.h"
#include "cli/change_history.h"
#include "cli/cli_commands.h"
#include "cli/domain_resolution.h"
#include "cli/list_fetch.h"
#include "text/escaped_text.h"
#include "zone/reason_text.h"
#include "zone/record_change.h"
#include "zone/zone_plan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <unordered_map>

namespace vexora::cli {
namespace {

using zone::RecordChange;
using zone::ZoneRecord;

// Why a line of standard input is refused.
struct LineError {
    int line = 0;
    std::string reason;
};

// One change of standard input.
struct BatchLine {
    int number = 0; // its line, from 1
    RecordChange change;
};

// The keys each action takes; the first ones are required, mx and ttl of a create default as
// add-record's do.
struct Shape {
    std::string_view action;
    std::vector<std::string_view> required, optional;
};

const Shape shapes[] = {
    {"create", {"host", "type", "line", "value"}, {"mx", "ttl"}},
    {"modify", {"id", "host", "type", "line", "value", "mx", "ttl"}, {}},
    {"remove", {"id"}, {}},
};

// A field as text: a string, or a whole number (TTL, MX priority, id).
std::optional<std::string> field_text(const nlohmann::json &value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_unsigned())
        return std::to_string(value.get<uint64_t>());
    return std::nullopt;
}

// Reads one line into line.change; why it cannot be read, empty when it was.
std::string read_line(const std::string &text, BatchLine &line) {
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return "not a JSON object";
    std::map<std::string, std::string, std::less<>> fields;
    for (const auto &[key, value] : json.items()) {
        std::optional<std::string> field = field_text(value);
        if (!field)
            return "\"" + key + "\" is neither a string nor a whole number";
        // The service's form could carry a NUL, but no record of it can hold one.
        if (field->find('\0') != std::string::npos)
            return "\"" + key + "\" holds a NUL byte";
        fields.emplace(key, std::move(*field));
    }
    const std::string action = fields.contains("action") ? fields.at("action") : "";
    const Shape *shape = nullptr;
    for (const Shape &s : shapes)
        if (s.action == action)
            shape = &s;
    if (!shape)
        return "\"action\" is none of create, modify, remove";
    for (const auto &[key, value] : fields) {
        // clang 14 cannot capture a structured binding.
        const std::string &name = key;
        const auto takes = [&](const std::vector<std::string_view> &keys) {
            return std::find(keys.begin(), keys.end(), name) != keys.end();
        };
        if (key != "action" && !takes(shape->required) && !takes(shape->optional))
            return action + " takes no \"" + key + "\"";
    }
    for (const std::string_view key : shape->required)
        if (!fields.contains(key))
            return action + " needs \"" + std::string(key) + "\"";
    const auto field = [&](std::string_view key, std::string fallback = {}) {
        const auto found = fields.find(key);
        return found == fields.end() ? fallback : found->second;
    };
    RecordChange &change = line.change;
    change.action = action;
    change.before.id = field("id");
    if (action == "remove")
        return {};
    const std::string type(record_type_named(field("type")));
    if (std::string problem = check_type(field("type")); !problem.empty())
        return problem;
    if (std::string problem = check_line(field("line")); !problem.empty())
        return problem;
    change.after = {true,
                    change.before.id,
                    field("host"),
                    type,
                    field("line"),
                    field("value"),
                    field("mx", type == "MX" ? "1" : "0"),
                    field("ttl", "600"),
                    true};
    return {};
}

// Every line of standard input that is not blank; the errors of those that cannot be read.
std::vector<BatchLine> read_lines(std::istream &in, std::vector<LineError> &errors) {
    std::vector<BatchLine> lines;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        BatchLine line{number, {}};
        if (std::string why = read_line(text, line); !why.empty())
            errors.push_back({number, std::move(why)});
        else
            lines.push_back(std::move(line));
    }
    return lines;
}

ZoneRecord zone_record(const zone::JournalRecord &record, int file_line) {
    return {record.host, record.type, record.value, record.mx, record.ttl, record.line, record.enabled, file_line};
}

// What the service would refuse of the changes, as plan finds it in a file: the zone as it will be
// (the listed records the batch leaves, and those it sends) planned against the list. Completes
// each modification and removal with the record as listed.
std::vector<LineError> check_lines(std::vector<BatchLine> &lines, const RowTable &listed) {
    std::vector<LineError> errors;
    std::unordered_map<std::string, int> row_of;
    for (int r = 0; r < listed.row_count(); ++r)
        row_of.emplace(listed.cell(r, record_id), r);
    std::vector<bool> replaced(static_cast<size_t>(listed.row_count()));
    std::map<std::string, int> first_line_of_id;
    zone::ZoneRead after;
    for (BatchLine &line : lines) {
        RecordChange &change = line.change;
        if (change.action == "create") {
            after.records.push_back(zone_record(change.after, line.number));
            continue;
        }
        const auto row = row_of.find(change.before.id);
        if (row == row_of.end()) {
            errors.push_back({line.number, "no record of id " + change.before.id + " in the list"});
            continue;
        }
        if (const auto [first, fresh] = first_line_of_id.emplace(change.before.id, line.number); !fresh) {
            errors.push_back({line.number, "record " + change.before.id + " is changed by line " +
                                               std::to_string(first->second) + " already"});
            continue;
        }
        replaced[static_cast<size_t>(row->second)] = true;
        change.before = zone::journal_record(listed, row->second);
        if (change.action == "modify") {
            change.after.enabled = change.before.enabled;
            after.records.push_back(zone_record(change.after, line.number));
        }
    }
    for (int r = 0; r < listed.row_count(); ++r)
        if (!replaced[static_cast<size_t>(r)])
            after.records.push_back(zone::listed_record(listed, r));
    for (const zone::LineError &refused : zone::make_plan(after, listed, {.prune = true}).errors)
        errors.push_back({refused.file_line, zone::reason_text(refused.reason)});
    return errors;
}

int report_errors(const Streams &io, const std::vector<LineError> &errors) {
    for (const LineError &error : errors)
        io.out << "{\"line\": " << error.line << ", \"error\": " << json_quote(error.reason) << "}\n";
    io.err << "vexora-cli: " << errors.size() << " change(s) refused: nothing sent\n";
    return exit_usage;
}

} // namespace

int batch_command(const Invocation &call, OutputFormat, const Streams &io) {
    // Lines that cannot be read are refused with what the service would refuse of the others, so
    // that one run names them all.
    std::vector<LineError> unread;
    std::vector<BatchLine> lines = read_lines(std::cin, unread);
    return with_domain(io, call.argument("DOMAIN"), false, [&](const Domain &domain) -> int {
        int status = exit_ok;
        const std::optional<RowTable> listed = records_or_report(io, domain.id, status);
        if (!listed)
            return status;
        std::vector<LineError> errors = check_lines(lines, *listed);
        errors.insert(errors.end(), unread.begin(), unread.end());
        std::stable_sort(errors.begin(), errors.end(),
                         [](const LineError &a, const LineError &b) { return a.line < b.line; });
        if (!errors.empty())
            return report_errors(io, errors);
        if (call.flag("--check") || lines.empty())
            return static_cast<int>(exit_ok);

        // One entry of the history for the batch, each request an entry of its own within it.
        const CliJournal journal(io);
        zone::JournalEntry batch = journal_entry(domain, "batch");
        journal.begin(batch);
        size_t done = 0;
        std::string failure;
        for (const BatchLine &line : lines) {
            zone::JournalEntry entry = journal_entry(domain, line.change.action);
            entry.before = line.change.before;
            entry.after = line.change.after;
            entry.group = batch.entry;
            const std::string_view success = zone::success_text(line.change);
            const std::string message = send_journaled(io, entry, success, [&](std::string &created) {
                return zone::send_record_change(domain.id, line.change, &created);
            });
            const std::string &id = entry.created_id;
            const zone::JournalResult result = zone::change_result(message, success);
            io.out << "{\"line\": " << line.number << ", \"result\": " << json_quote(zone::result_word(result))
                   << ", \"message\": " << json_quote(change_message_text(message));
            if (!id.empty())
                io.out << ", \"id\": " << json_quote(id);
            io.out << "}\n" << std::flush;
            if (result != zone::JournalResult::done) {
                failure = change_message_text(message);
                status = message == texts::connect_failed ? exit_no_reply : exit_refused;
                break;
            }
            ++done;
        }
        journal.finish(batch, failure.substr(0, failure.find('\n')), "");
        if (!failure.empty())
            io.err << "stopped at: " << tsv_escape(failure) << "\n"
                   << "not done: " << lines.size() - done << " changes\n";
        return status;
    });
}

} // namespace vexora::cli
