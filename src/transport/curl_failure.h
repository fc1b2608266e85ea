#pragma once
// The kind of failure a libcurl result code is, for the transport's own files.

#include "transport/exchange_outcome.h"

#include <curl/curl.h>

namespace vexora {

ExchangeFailure exchange_failure_of(CURLcode code);

} // namespace vexora
