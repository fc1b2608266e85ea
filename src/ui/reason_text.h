#pragma once
// The zone engine's reasons in Chinese, as the windows show them: no English word reaches a window.

#include "zone/zone_reason.h"

#include <QString>

QString reasonText(const vexora::zone::Reason &reason);

// The removal limit's line at the top of a preview: how many of the zone's records go, what share.
QString removalLimitText(const vexora::zone::Reason &reason);
