#pragma once

namespace vexora::bench {

// A loopback port that nothing listens on: connections to it are refused.
int refused_port();

} // namespace vexora::bench
