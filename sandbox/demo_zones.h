#pragma once
// The accounts, domains and records a fresh sandbox starts with.

#include "sandbox_options.h"
#include "service.h"

namespace vexora::sandbox {

// The demo account and the second account; not kept in a state file (their passwords come
// from the environment of each start).
void seed_accounts(Service &service, const SandboxOptions &options);
void seed_demo_zones(Service &service, const SandboxOptions &options);

} // namespace vexora::sandbox
