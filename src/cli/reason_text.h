#pragma once
// The engine's reasons in English, as vexora-cli prints them.

#include "zone/zone_reason.h"

#include <string>

namespace vexora::cli {

std::string reason_text(const zone::Reason &reason);

} // namespace vexora::cli
