/*
 * Turns each request into one line of printable fields and writes it to a stream until a byte
 * limit is met. write() passes the method, path and account through log_field() before it takes
 * the mutex, which guards the byte count, the full flag and the order of lines.
 */
#include "request_log.h"

#include "reply_xml.h"
#include "utf8.h"

#include <ctime>

namespace vexora::sandbox {
namespace {

// Characters that reorder or hide the text around them in a terminal.
bool is_bidi_control(char32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

void append_hex(std::string &out, const char *prefix, unsigned value, int digits) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += prefix;
    // Starts at the highest digit: value 0x1B with two digits gives "1", then "B".
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xF];
}

} // namespace

std::string log_field(std::string_view text) {
    std::string out;
    // Counts input characters, or single undecodable bytes, so the escaped output can be longer
    // than the limit.
    for (size_t chars = 0; !text.empty() && chars < max_log_field_chars; ++chars) {
        const auto [length, code] = first_utf8(text);
        // A length of 0 means no character was decoded; dropping one byte keeps the loop moving.
        if (length == 0) {
            append_hex(out, "\\x", static_cast<unsigned char>(text[0]), 2);
            text.remove_prefix(1);
            continue;
        }
        if (code < 0x20 || code == 0x7F)
            append_hex(out, "\\x", code, 2);
        else if ((code >= 0x80 && code <= 0x9F) || is_bidi_control(code))
            append_hex(out, "\\u", code, 4);
        else if (code == '\\')
            out += "\\\\";
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out.empty() ? "-" : out;
}

void RequestLog::write(std::string_view method, std::string_view path, std::string_view account,
                       std::string_view result) {
    const std::string time = format_time(std::time(nullptr));
    const std::string line = time + " " + log_field(method) + " " + log_field(path) + " " + log_field(account) + " " +
                             std::string(result) + "\n";
    std::lock_guard lock(m_mutex);
    if (m_full)
        return;
    // The first line that does not fit ends logging for good, even for shorter lines later. The
    // notice itself is not counted.
    if (m_written + line.size() > m_max_bytes) {
        m_full = true;
        const std::string notice = time + " the log reached its limit of " + std::to_string(m_max_bytes >> 20) +
                                   " MiB; further requests are not logged\n";
        std::fputs(notice.c_str(), m_out);
    } else {
        std::fputs(line.c_str(), m_out);
        m_written += line.size();
    }
    std::fflush(m_out);
}

} // namespace vexora::sandbox
