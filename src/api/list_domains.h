#pragma once

#include "api/call_api.h"
#include "api/result_code.h"
#include "api/row_sink.h"

#include <string>
#include <string_view>

namespace vexora {

// Posts Domain.List and fills the list with one row of five cells (id, name, status word,
// records, group id) per domain item after "<code>1</code>". False when no reply arrived;
// the credentials are then cleared.
bool list_domains(RowSink &list);

// Whether the reply held "<code>1</code>" is what tells an account with no domains from a refused
// request: both leave the list empty.
enum class DomainListOutcome { no_reply, refused, listed };

struct DomainListResult {
    DomainListOutcome outcome = DomainListOutcome::no_reply;
    // For a refusal: the message of its result code by the common rules ("账号验证失败" for "-1").
    std::string message;
};

// list_domains, telling a refusal apart: a reply whose result code is not "1" (no listing follows
// it). A refusal clears the credentials as no reply does, since they were not accepted; a reply
// with code "1" and no listing is an account without domains. Told to keep the credentials (a list
// fetched to see what became of a change whose outcome is unknown), it clears them on neither.
DomainListResult fetch_domain_list(RowSink &list, ListReading reading = ListReading::whole,
                                   OnRejection on_rejection = OnRejection::clear_credentials);

// The scan of a Domain.List reply alone: appends the rows to the list as it stands. True when the
// reply held "<code>1</code>", the start of a listing.
bool fill_domain_list(std::string_view reply, RowSink &list);

} // namespace vexora
