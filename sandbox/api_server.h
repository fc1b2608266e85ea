#pragma once
// The HTTP face of the service: POST to base + method path, form bodies, XML replies, one log
// line per request on standard error.

#include "service.h"

#include <httplib.h>

namespace vexora::sandbox {

inline constexpr size_t max_body_bytes = 64 * 1024;

void install_api(httplib::Server &server, Service &service);

} // namespace vexora::sandbox
