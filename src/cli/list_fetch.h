#pragma once
// The two lists, fetched through the core, with what each outcome means for a command.

#include "api/list_domains.h"
#include "api/list_records.h"
#include "api/row_table.h"
#include "cli/exit_status.h"
#include "cli/output_format.h"

#include <optional>
#include <string>

namespace vexora::cli {

// The columns of the client's two list views, in their order: the headers, and the ASCII keys
// and kinds of JSON.
extern const Columns domain_columns;
extern const Columns record_columns;

// Domain-list columns.
enum DomainColumn { domain_id = 0, domain_name, domain_status, domain_records, domain_group };

// The record list, or nullopt with the failure reported and its exit status in status.
std::optional<RowTable> records_or_report(const Streams &io, const std::string &domain_id, int &status);

// The domain list, or nullopt with the failure reported and its exit status in status;
// for_domains_command picks the login window's "登陆失败" for no reply.
std::optional<RowTable> domains_or_report(const Streams &io, bool for_domains_command, int &status);

} // namespace vexora::cli
