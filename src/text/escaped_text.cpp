#include "text/escaped_text.h"

#include "text/screen_controls.h"
#include "text/utf8.h"

namespace vexora {
namespace {

// The escapes tsv and JSON share.
const char *backslash_escape(char32_t c) {
    switch (c) {
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\\':
        return "\\\\";
    default:
        return nullptr;
    }
}

void append_u_escape(std::string &out, char32_t c) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(c >> shift) & 0xF];
}

} // namespace

std::string tsv_escape(std::string_view cell) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(cell.size());
    for (size_t at = 0; at < cell.size();) {
        const size_t start = at;
        const char32_t c = next_utf8_character(cell, at);
        const bool replacement = c == replacement_character && cell.substr(start, at - start) != "\xEF\xBF\xBD";
        if (const char *escape = backslash_escape(c)) {
            out += escape;
        } else if (c < 0x20 || c == 0x7F || replacement) {
            // C0 controls, DEL, and bytes that are not UTF-8, which a terminal may read as C1.
            const auto byte = static_cast<unsigned char>(cell[start]);
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else if (is_c1_or_format_control(c)) {
            append_u_escape(out, c);
        } else {
            out.append(cell, start, at - start);
        }
    }
    return out;
}

std::string json_quote(std::string_view text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const char32_t c = next_utf8_character(text, at);
        if (c == '"') {
            out += "\\\"";
        } else if (const char *escape = backslash_escape(c)) {
            out += escape;
        } else if (is_screen_control(c)) {
            // Also on a terminal, JSON must not drive it; a reader turns these back into the text.
            append_u_escape(out, c);
        } else {
            append_utf8(out, c);
        }
    }
    return out + "\"";
}

} // namespace vexora
