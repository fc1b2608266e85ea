#pragma once
// The process-wide objects of a program that talks to the service, from the start of main to its
// end: libcurl's global state, the shared matcher and the client state, whose release on the way
// out wipes the password.

#include "transport/curl_library.h"

#include <optional>
#include <string>

namespace vexora {

// The password lives in this process's memory: a core dump or another process of the same user
// attaching as a debugger would read it. Test programs keep them, to debug a failure.
enum class CoreDumps { off, allowed };

class ProgramLifetime {
public:
    explicit ProgramLifetime(CoreDumps core_dumps = CoreDumps::off);
    ~ProgramLifetime();
    ProgramLifetime(const ProgramLifetime &) = delete;
    ProgramLifetime &operator=(const ProgramLifetime &) = delete;

    // Empty when exchanges can be made safely; else why not, for the user (a libcurl that is too
    // old or has no TLS). The program then makes none.
    const std::string &problem() const { return m_problem; }

private:
    // Made in the constructor's body, once core dumps are off.
    std::optional<CurlGlobal> m_curl;
    std::string m_problem;
};

} // namespace vexora
