#pragma once

namespace vexora::test {

// A loopback port that nothing listens on: connections to it are refused.
int refused_port();

} // namespace vexora::test
