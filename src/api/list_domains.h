#pragma once

#include "api/list_view.h"

#include <string_view>

namespace vexora {

// Posts Domain.List and fills the list with one row of five cells (id, name, status word,
// records, group id) per domain item after "<code>1</code>". False when no reply arrived;
// the credentials are then cleared.
bool list_domains(ListView &list);

// Whether the reply held "<code>1</code>" is what tells an account with no domains from a refused
// request: both leave the list empty.
enum class DomainListOutcome { no_reply, refused, listed };

// list_domains, telling the refusal apart (the command-line tool reports it; the window does not).
DomainListOutcome list_domains_outcome(ListView &list);

// The scan of a Domain.List reply alone: appends the rows to the list as it stands. True when the
// reply held "<code>1</code>", the start of a listing.
bool fill_domain_list(std::string_view reply, ListView &list);

} // namespace vexora
