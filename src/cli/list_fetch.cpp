/*
 * Fetches the domain and record lists for the commands and turns a failure into a message and an
 * exit status. Both functions return the rows or nullopt, and write status only on failure, so a
 * caller must test the result before using it. A refusal gives exit_refused; anything else goes
 * through report_no_reply, which picks the status from the last exchange.
 */
#include "cli/list_fetch.h"

#include "api/client_state.h"
#include "api/list_records.h"
#include "api/message_texts.h"

namespace vexora::cli {

// Same order as DomainColumn, whose values index the cells of a row: "状态" is column 2 in both.
const Columns domain_columns = {
    {"编号", "id"}, {"域名", "name"}, {"状态", "status"}, {"记录", "records", JsonKind::number}, {"group", "group"}};
const Columns record_columns = {{"编号", "id"},
                                {"线路", "line"},
                                {"主机名", "host"},
                                {"记录值", "value"},
                                {"记录类型", "type"},
                                {"MX优先级", "mx", JsonKind::number},
                                {"TTL", "ttl", JsonKind::number},
                                {"状态", "enabled", JsonKind::enabled}};

std::optional<RowTable> records_or_report(const Streams &io, const std::string &domain_id, int &status) {
    RowTable rows;
    // list_records gives only success or failure, so the reason is read from the client state
    // afterwards: an empty account means refused.
    if (list_records(domain_id, rows))
        return rows;
    // Only a refusal clears the credentials, which this tool never starts without.
    if (client_state().account.empty()) {
        io.err << texts::record_list_failed << '\n';
        status = exit_refused;
    } else {
        status = report_no_reply(io, texts::connect_failed);
    }
    return std::nullopt;
}

std::optional<RowTable> domains_or_report(const Streams &io, bool for_domains_command, int &status) {
    RowTable rows;
    const DomainListResult result = fetch_domain_list(rows);
    if (result.outcome == DomainListOutcome::listed)
        return rows;
    if (result.outcome == DomainListOutcome::refused) {
        // The message of the refusal's own code, as the windows show it.
        io.err << result.message << '\n';
        status = exit_refused;
    } else {
        status = report_no_reply(io, for_domains_command ? texts::login_failed : texts::connect_failed);
    }
    return std::nullopt;
}

} // namespace vexora::cli
