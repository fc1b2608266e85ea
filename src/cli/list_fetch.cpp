#include "cli/list_fetch.h"

#include "api/client_state.h"
#include "api/list_records.h"
#include "api/message_texts.h"

namespace vexora::cli {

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

RecordListOutcome fetch_records(const std::string &domain_id, RowTable &rows) {
    if (list_records(domain_id, rows))
        return RecordListOutcome::listed;
    return client_state().account.empty() ? RecordListOutcome::refused : RecordListOutcome::no_reply;
}

std::optional<RowTable> records_or_report(const Streams &io, const std::string &domain_id, int &status) {
    RowTable rows;
    const RecordListOutcome outcome = fetch_records(domain_id, rows);
    if (outcome != RecordListOutcome::listed) {
        status = report_record_list_failure(io, outcome);
        return std::nullopt;
    }
    return rows;
}

int report_domain_list_failure(const Streams &io, const DomainListResult &result, bool for_domains_command) {
    if (result.outcome == DomainListOutcome::refused) {
        // The message of the refusal's own code, as the windows show it.
        io.err << result.message << '\n';
        return exit_refused;
    }
    return report_no_reply(io, for_domains_command ? texts::login_failed : texts::connect_failed);
}

int report_record_list_failure(const Streams &io, RecordListOutcome outcome) {
    if (outcome == RecordListOutcome::refused) {
        io.err << texts::record_list_failed << '\n';
        return exit_refused;
    }
    return report_no_reply(io, texts::connect_failed);
}

} // namespace vexora::cli
