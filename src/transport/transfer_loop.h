#pragma once
// Running one prepared transfer to its end, for the transport's own files.

#include "transport/exchange_cancel.h"
#include "transport/exchange_outcome.h"
#include "transport/transport_settings.h"

#include <curl/curl.h>

namespace vexora {

// Runs the transfer on a multi handle of its own, so that a cancel from another thread wakes its
// wait at once, and the reply's rate is watched between waits. libcurl's result; stopped says
// when the loop itself ended it (cancelled, too slow).
CURLcode run_transfer(CURL *h, const TransportSettings &settings, curl_off_t upload_size, ExchangeCancel *cancel,
                      ExchangeFailure &stopped);

} // namespace vexora
