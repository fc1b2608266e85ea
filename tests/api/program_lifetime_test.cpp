/*
 * Runs one ProgramLifetime scope in a child process, checks the shared objects inside and after
 * it, and hands the number of failed checks back as the exit status.
 */
#include "api/client_state.h"
#include "api/program_lifetime.h"
#include "regex/regex_matcher.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>

using namespace vexora;

namespace {

// Returns the soft limit, which is the one that bounds a core file.
rlim_t core_limit() {
    rlimit limit{};
    getrlimit(RLIMIT_CORE, &limit);
    return limit.rlim_cur;
}

// In a child of its own: the test program keeps its core dumps.
TEST(ProgramLifetimeDeathTest, HoldTheSharedObjectsAndKeepThePasswordOutOfCoreDumps) {
    // Status 0 means that no check failed; _Exit ends the child without running static destructors
    // or exit handlers.
    EXPECT_EXIT(
        {
            client_state().password = "left over";
            int failures = 0;
            {
                const ProgramLifetime objects;
                failures += !objects.problem().empty();
                failures += prctl(PR_GET_DUMPABLE) != 0;
                failures += core_limit() != 0;
                failures += shared_matcher == nullptr;
                failures += !client_state().password.empty(); // each run starts empty
                client_state().password = "secret";
            }
            failures += shared_matcher != nullptr;
            failures += !client_state().password.empty();
            std::_Exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
