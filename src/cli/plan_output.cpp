#include "cli/plan_output.h"

#include "cli/output_format.h"

namespace vexora::cli {

using zone::PlannedChange;

std::string describe(const PlannedChange &change) {
    if (change.kind == PlannedChange::Kind::remove) {
        const zone::ZoneRecord &h = change.held;
        return "- " + tsv_escape(h.host) + " " + tsv_escape(h.type) + " " + tsv_escape(h.line) + " " +
               tsv_escape(h.value) + " (id " + tsv_escape(change.id) + ")";
    }
    const zone::ZoneRecord &w = change.wanted;
    std::string text = (change.kind == PlannedChange::Kind::create ? "+ " : "~ ") + tsv_escape(zone::service_host(w)) +
                       " " + w.type + " " + tsv_escape(w.line) + " " + tsv_escape(zone::service_value(w)) + " (";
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
    const auto add = [&](const std::string &what, const std::string &from, const std::string &to) {
        if (from != to)
            details += (details.empty() ? "" : ", ") + what + from + " -> " + to;
    };
    add("TTL ", l.ttl, zone::number_text(w.ttl));
    if (w.type == "MX")
        add("MX ", l.mx, zone::number_text(w.mx));
    add("line ", tsv_escape(l.line), tsv_escape(w.line));
    add("", l.enabled ? "enabled" : "disabled", w.enabled ? "enabled" : "disabled");
    return text + details + ", id " + tsv_escape(change.id) + ")";
}

std::string plan_text(const zone::ZonePlan &plan) {
    std::string out;
    for (const PlannedChange &change : plan.changes)
        out += describe(change) + "\n";
    for (const zone::SkippedRecord &skipped : plan.skipped)
        out += "skipped line " + std::to_string(skipped.file_line) + ": " + tsv_escape(skipped.record) + " (" +
               tsv_escape(skipped.reason) + ")\n";
    int counts[3] = {};
    for (const PlannedChange &change : plan.changes)
        ++counts[static_cast<int>(change.kind)];
    if (plan.changes.empty())
        out += "no changes, " + std::to_string(plan.unchanged) + " unchanged\n";
    else
        out += std::to_string(counts[0]) + " to create, " + std::to_string(counts[1]) + " to modify, " +
               std::to_string(counts[2]) + " to remove, " + std::to_string(plan.unchanged) + " unchanged\n";
    if (plan.kept > 0)
        out += std::to_string(plan.kept) + " listed but not in the file, kept (--prune removes them)\n";
    return out;
}

} // namespace vexora::cli
