/*
 * Decodes UTF-8 strictly, one character at a time; is_utf8 steps through a text by each decoded
 * length, and an empty text passes.
 */
#include "utf8.h"

namespace vexora::sandbox {

Utf8Char first_utf8(std::string_view text) {
    const auto c = static_cast<unsigned char>(text[0]);
    // Continuation bytes after the lead; 9 marks a byte that cannot lead.
    const size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    if (extra == 9 || text.size() <= extra)
        return {};
    // E4 BD A0 gives 4, then 0x13D, then 0x4F60.
    char32_t code = extra == 0 ? c : c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80)
            return {};
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below 0x80, so it is refused as overlong.
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    return {extra + 1, code};
}

bool is_utf8(std::string_view text) {
    while (!text.empty()) {
        const Utf8Char next = first_utf8(text);
        if (next.length == 0)
            return false;
        text.remove_prefix(next.length);
    }
    return true;
}

} // namespace vexora::sandbox
