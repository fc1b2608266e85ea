#pragma once
// The HTTP face of the service: POST to base + method path, form bodies, XML replies, one log
// line per request.

#include "https_server.h"
#include "request_log.h"
#include "service.h"

namespace vexora::sandbox {

HttpHandlers api_handlers(Service &service, RequestLog &log);

} // namespace vexora::sandbox
