#include "api/program_lifetime.h"

#include "api/client_state.h"
#include "regex/regex_matcher.h"

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace vexora {
namespace {

void turn_core_dumps_off() {
#if defined(__linux__)
    // The soft limit only, so that a program started from here (the browser) may raise it again.
    rlimit core{};
    if (getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = 0;
        (void)setrlimit(RLIMIT_CORE, &core);
    }
    // Also keeps other processes of the user from attaching with ptrace; exec resets it.
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

} // namespace

ProgramLifetime::ProgramLifetime(CoreDumps core_dumps) {
    // Before anything is made, so that no secret is ever held by a dumpable process.
    if (core_dumps == CoreDumps::off)
        turn_core_dumps_off();
    m_curl.emplace();
    m_problem = check_transport_library();
    client_state().release();
    create_shared_matcher();
}

ProgramLifetime::~ProgramLifetime() {
    destroy_shared_matcher();
    client_state().release();
}

} // namespace vexora
