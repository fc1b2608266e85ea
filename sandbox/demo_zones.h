#pragma once
// The accounts, domains and records a fresh sandbox starts with.

#include "sandbox_options.h"
#include "service.h"

namespace vexora::sandbox {

void seed_demo_zones(Service &service, const SandboxOptions &options);

} // namespace vexora::sandbox
