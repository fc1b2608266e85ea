#pragma once
// The stated poll of the reply body after an exchange, for the transport's own files. The
// exchange is synchronous, so the body is complete when the poll starts; it keeps the stated
// bound on reads and pauses for a reply that brought none.

#include "transport/exchange_seams.h"

#include <string>

namespace vexora {

// Reads the body until it holds something: an empty one is read poll_limit + 1 times (at least
// once; 10000 when 0), each read followed by a pause.
void poll_body(const std::string &reply, int poll_limit, const ExchangeSeams &seams);

} // namespace vexora
