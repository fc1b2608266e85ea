#include "cli/cli_commands.h"

#include "api/domain_operations.h"
#include "api/message_texts.h"
#include "api/record_operations.h"
#include "cli/acme_hooks.h"
#include "cli/domain_resolution.h"
#include "cli/list_fetch.h"
#include "cli/zone_export.h"

#include <functional>

namespace vexora::cli {
namespace {

std::vector<Cells> rows_of(const RowTable &table) {
    return {table.rows().begin(), table.rows().end()};
}

int list_domains_command(OutputFormat format, const Streams &io) {
    RowTable rows;
    const DomainListOutcome outcome = list_domains_outcome(rows);
    if (outcome != DomainListOutcome::listed)
        return report_domain_list_failure(io, outcome, true);
    io.out << format_rows(format, domain_headers, rows_of(rows));
    return exit_ok;
}

// Fetches the record list of the domain named by argument; nullopt when that failed (reported).
std::optional<RowTable> records_of(const Streams &io, const Domain &domain, int &status) {
    RowTable rows;
    const RecordListOutcome outcome = fetch_records(domain.id, rows);
    if (outcome != RecordListOutcome::listed) {
        status = report_record_list_failure(io, outcome);
        return std::nullopt;
    }
    return rows;
}

// Resolves the command's first argument, then runs the operation on the domain found.
int with_domain(const Streams &io, const std::string &argument, bool name_wanted,
                const std::function<int(const Domain &)> &operation) {
    const DomainLookup lookup = resolve_domain(io, argument, name_wanted);
    return lookup.domain ? operation(*lookup.domain) : lookup.status;
}

int records_command(const Invocation &call, OutputFormat format, const Streams &io) {
    return with_domain(io, call.arguments[0], false, [&](const Domain &domain) {
        int status = exit_ok;
        const std::optional<RowTable> rows = records_of(io, domain, status);
        if (rows)
            io.out << format_rows(format, record_headers, rows_of(*rows));
        return status;
    });
}

int export_command(const Invocation &call, const Streams &io) {
    return with_domain(io, call.arguments[0], true, [&](const Domain &domain) {
        int status = exit_ok;
        const std::optional<RowTable> rows = records_of(io, domain, status);
        if (rows)
            io.out << zone_file(domain.name, *rows);
        return status;
    });
}

int add_record_command(const Invocation &call, const Streams &io) {
    const std::vector<std::string> &a = call.arguments;
    // As the add dialog opens: TTL 600, MX 0, and 1 once the type MX is chosen.
    const std::string mx = call.mx.value_or(a[2] == "MX" ? "1" : "0");
    const std::string ttl = call.ttl.value_or("600");
    return with_domain(io, a[0], false, [&](const Domain &domain) {
        return report_message(io, create_record(domain.id, a[1], a[2], a[3], a[4], mx, ttl), texts::record_added);
    });
}

int modify_record_command(const Invocation &call, const Streams &io) {
    const std::vector<std::string> &a = call.arguments;
    return with_domain(io, a[0], false, [&](const Domain &domain) {
        return report_message(io, modify_record(domain.id, a[1], a[2], a[3], a[4], a[5], a[6], a[7]),
                              texts::record_modified);
    });
}

} // namespace

int run_command(const Invocation &call, OutputFormat format, const Streams &io) {
    const std::string &command = call.command;
    const std::vector<std::string> &a = call.arguments;
    if (command == "domains")
        return list_domains_command(format, io);
    if (command == "add-domain")
        return report_message(io, create_domain(a[0]), texts::domain_added);
    if (command == "remove-domain")
        return with_domain(io, a[0], false, [&](const Domain &domain) {
            return report_message(io, remove_domain(domain.id), texts::domain_removed);
        });
    if (command == "records")
        return records_command(call, format, io);
    if (command == "add-record")
        return add_record_command(call, io);
    if (command == "modify-record")
        return modify_record_command(call, io);
    if (command == "remove-record")
        return with_domain(io, a[0], false, [&](const Domain &domain) {
            return report_message(io, remove_record(domain.id, a[1]), texts::record_removed);
        });
    if (command == "enable" || command == "disable")
        return with_domain(io, a[0], false, [&](const Domain &domain) {
            return report_message(io, set_record_status(domain.id, a[1], command), texts::status_set);
        });
    if (command == "export")
        return export_command(call, io);
    if (command == "acme-auth")
        return acme_auth(io);
    if (command == "acme-cleanup")
        return acme_cleanup(io);
    return report_error(io, exit_usage, "unknown command \"" + command + "\"");
}

} // namespace vexora::cli
