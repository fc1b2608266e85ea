#include "request_log.h"

#include "reply_xml.h"

#include <ctime>

namespace vexora::sandbox {
namespace {

// Length of the UTF-8 sequence at the start of text and its code point; 0 when it is not UTF-8.
size_t utf8_sequence(std::string_view text, char32_t &code) {
    const auto c = static_cast<unsigned char>(text[0]);
    const size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    if (extra == 9 || text.size() <= extra)
        return 0;
    code = extra == 0 ? c : c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return extra + 1;
}

// Characters that reorder or hide the text around them in a terminal.
bool is_bidi_control(char32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

void append_hex(std::string &out, const char *prefix, unsigned value, int digits) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xF];
}

} // namespace

std::string log_field(std::string_view text) {
    std::string out;
    for (size_t chars = 0; !text.empty() && chars < max_log_field_chars; ++chars) {
        char32_t code = 0;
        const size_t length = utf8_sequence(text, code);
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
