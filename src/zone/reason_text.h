#pragma once
// The engine's reasons in English, as vexora-cli and vexora-ddns print them (the windows word them
// in Chinese).

#include "zone/zone_reason.h"

#include <string>

namespace vexora::zone {

std::string reason_text(const Reason &reason);

} // namespace vexora::zone
