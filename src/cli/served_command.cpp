#include "cli/served_command.h"

#include "api/message_texts.h"
#include "api/record_choices.h"
#include "cli/domain_resolution.h"
#include "cli/list_fetch.h"
#include "cli/name_servers.h"
#include "text/escaped_text.h"
#include "zone/international_name.h"
#include "zone/zone_export.h"
#include "zone/zone_plan.h"

#include <chrono>
#include <map>

namespace vexora::cli {
namespace {

// The types name servers carry; a URL forwarding is the service's web redirect, no DNS record.
constexpr const char *dns_types[] = {"A", "AAAA", "CNAME", "MX", "NS", "TXT"};

// The name servers' share of the command, finding them included: a zone of many names asked of
// slow servers would otherwise take the question limit for each name, type and server.
constexpr auto served_time_limit = std::chrono::seconds(60);

// By identity (host, type, value, and an MX record's priority), what a line shows of it.
using Values = std::map<std::string, std::string>;

// Both sides must be added through this function, or their keys would not match. Records with the
// same identity collapse into one, as emplace keeps the first.
void add_value(Values &values, const zone::ZoneRecord &record) {
    std::string identity = zone::record_identity(record.host, record.type, record.value);
    std::string shown = tsv_escape(record.value);
    if (record.type == "MX") {
        // The priority is part of an MX record's identity: listed with 10 but answered with 20, it
        // gives one "-" line and one "+" line. The null character keeps the number apart from the
        // value.
        identity += '\0' + zone::number_text(record.mx);
        shown = zone::number_text(record.mx) + " " + shown;
    }
    values.emplace(std::move(identity), std::move(shown));
}

// Gives each host one spelling, so that the records of a name fall into one group and compare
// equal to relative.
std::string host_of(const zone::ZoneRecord &record) {
    return zone::is_apex(record.host) ? "@" : zone::comparable_name(record.host);
}

} // namespace

int served_command(const Invocation &call, OutputFormat, const Streams &io) {
    std::string relative;
    const DomainLookup lookup = domain_for_host(io, call.argument("DNS_NAME"), relative);
    if (!lookup.domain)
        return lookup.status;
    const Domain &domain = *lookup.domain;
    if (domain.paused)
        warn_paused(io, domain);
    const std::string zone = zone::comparable_name(domain.name);
    const auto deadline = Clock::now() + served_time_limit;
    const NameServerList list = zone_name_servers(zone, deadline);
    if (!list.setting_error.empty())
        return report_error(io, exit_usage, list.setting_error);
    if (!list.wanted)
        return report_error(io, exit_usage, "VEXORA_DNS_SERVERS is none: no name server to ask");
    if (list.servers.empty())
        return report_error(io, exit_no_reply,
                            "no name server of " + tsv_escape(domain.name) + " found (" + list.lookup_failure + ")");
    int status = exit_ok;
    const std::optional<RowTable> rows = records_or_report(io, domain.id, status);
    if (!rows)
        return status;

    // What every name server should answer, by host and type.
    std::map<std::pair<std::string, std::string>, Values> listed;
    // A name of its own is asked for every type, so that what only the name servers hold shows too.
    if (!relative.empty())
        for (const char *type : dns_types)
            listed[{relative, type}];
    for (int r = 0; r < rows->row_count(); ++r) {
        const zone::ZoneRecord record = zone::listed_record(*rows, r);
        if (!record.enabled || record.line != default_record_line || record.type == "URL" ||
            (!relative.empty() && host_of(record) != relative))
            continue;
        add_value(listed[{host_of(record), record.type}], record);
    }

    int differences = 0;
    for (const NameServer &server : list.servers) {
        // A server that gave no answer at all is not asked again: each question would wait as long.
        bool silent = false;
        for (const auto &[name, wanted] : listed) {
            const auto &[host, type] = name;
            const std::string where = tsv_escape(host) + " " + type + " ";
            if (silent || Clock::now() >= deadline) {
                io.out << "! " << where << "(" << tsv_escape(server.label) << ": "
                       << (silent ? "not asked after no answer" : "not asked within served's 60 s") << ")\n";
                ++differences;
                continue;
            }
            const ServerAnswer answer = ask_name_server(server, zone, host, type, deadline);
            if (!answer.failure.empty()) {
                io.out << "! " << where << "(" << tsv_escape(server.label) << ": " << answer.failure << ")\n";
                silent = !answer.reached;
                ++differences;
                continue;
            }
            Values answered;
            for (const zone::ZoneRecord &record : answer.records)
                add_value(answered, record);
            for (const auto &[identity, shown] : wanted)
                if (!answered.contains(identity)) {
                    io.out << "- " << where << shown << " (listed; " << tsv_escape(server.label)
                           << " does not answer it)\n";
                    ++differences;
                }
            for (const auto &[identity, shown] : answered)
                if (!wanted.contains(identity)) {
                    io.out << "+ " << where << shown << " (" << tsv_escape(server.label)
                           << " answers it; not listed)\n";
                    ++differences;
                }
        }
    }
    return differences > 0 ? exit_refused : exit_ok;
}

} // namespace vexora::cli
