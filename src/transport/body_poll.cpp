#include "transport/body_poll.h"

#include <chrono>

namespace vexora {
namespace {

// The sleep primitive, called with 1: one microsecond, waited out precisely because the
// default poll makes ten thousand of them on a failed exchange.
void pause_microseconds(int value) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(value);
    while (std::chrono::steady_clock::now() < until) {
    }
}

} // namespace

void poll_body(const std::string &reply, int poll_limit, const ExchangeSeams &seams) {
    const int limit = poll_limit == 0 ? 10000 : poll_limit;
    for (int counter = 0;;) {
        if (seams.on_read)
            seams.on_read();
        if (!reply.empty())
            break;
        ++counter;
        if (seams.pause)
            seams.pause(1);
        else
            pause_microseconds(1);
        if (counter > limit)
            break;
    }
}

} // namespace vexora
