#include "api/change_session.h"

#include <atomic>

namespace vexora {
namespace {
// Process-wide, not per thread: the windows send each change of a batch from a worker thread.
std::atomic<int> g_open{0};
} // namespace

ChangeSession::ChangeSession() {
    ++g_open;
}

ChangeSession::~ChangeSession() {
    --g_open;
}

bool change_session_open() {
    return g_open.load() > 0;
}

} // namespace vexora
