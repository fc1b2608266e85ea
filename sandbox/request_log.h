#pragma once
// The request log: one line per request on standard error, written so that no request can forge
// what a line looks like in a terminal, and bounded in size.

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace vexora::sandbox {

inline constexpr std::size_t max_log_field_chars = 200;

// The field cut at max_log_field_chars characters, with C0 and C1 controls, DEL, the
// bidirectional controls, bytes that are not UTF-8 and the backslash written as escapes; "-" when
// empty.
std::string log_field(std::string_view text);

class RequestLog {
public:
    RequestLog(std::FILE *out, std::size_t max_bytes) : m_out(out), m_max_bytes(max_bytes) {}
    // "TIME METHOD PATH ACCOUNT RESULT"; the fields are escaped here, the result is ours.
    void write(std::string_view method, std::string_view path, std::string_view account, std::string_view result);

private:
    std::mutex m_mutex;
    std::FILE *m_out;
    std::size_t m_max_bytes;
    std::size_t m_written = 0;
    bool m_full = false;
};

} // namespace vexora::sandbox
