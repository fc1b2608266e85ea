#pragma once

#include "api/list_view.h"

namespace vexora {

// Posts Domain.List and fills the list with one row of five cells (id, name, status word,
// records, group id) per domain item after "<code>1</code>". False when no reply arrived;
// the credentials are then cleared.
bool list_domains(ListView &list);

} // namespace vexora
