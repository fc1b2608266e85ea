#include "cli/list_fetch.h"

#include "api/client_state.h"
#include "api/list_records.h"
#include "api/message_texts.h"

namespace vexora::cli {

const Cells domain_headers = {"编号", "域名", "状态", "记录", "group"};
const Cells record_headers = {"编号", "线路", "主机名", "记录值", "记录类型", "MX优先级", "TTL", "状态"};

RecordListOutcome fetch_records(const std::string &domain_id, RowTable &rows) {
    if (list_records(domain_id, rows))
        return RecordListOutcome::listed;
    return client_state().account.empty() ? RecordListOutcome::refused : RecordListOutcome::no_reply;
}

int report_domain_list_failure(const Streams &io, DomainListOutcome outcome, bool for_domains_command) {
    if (outcome == DomainListOutcome::refused) {
        io.err << texts::account_rejected << '\n';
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
