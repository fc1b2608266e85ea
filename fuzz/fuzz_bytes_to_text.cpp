// bytes_to_text over any bytes in several character sets: the text is always well-formed UTF-8,
// and well-formed UTF-8 comes through unchanged.
#include "transport/bytes_to_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Accepts one sequence per pass: the lead byte fixes the length and the range of the second byte.
// Empty text passes.
bool well_formed_utf8(const std::string &text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        size_t need;
        unsigned char low = 0x80, high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 are refused because they could only start overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF)
            need = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            // E0 80 80 would be an overlong U+0000, and ED A0 80 the surrogate U+D800.
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            // F0 80 80 80 would be overlong; F4 90 80 80 would be U+110000, past the last code
            // point.
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else
            return false;
        // Keeps p[i + k] inside the text when the last sequence is cut short.
        if (i + need >= n)
            return false;
        for (size_t k = 1; k <= need; ++k) {
            const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (p[i + k] < lo || p[i + k] > hi)
                return false;
        }
        i += need + 1;
    }
    return true;
}

// The two UTF-8 names must stay first and the count at eight: the round-trip test below relies on
// data[0] % 8 < 2.
const char *const charsets[] = {"utf-8", "UTF8", "gbk", "gb18030", "big5", "iso-8859-1", "utf-16", "shift_jis"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const char *charset = charsets[data[0] % (sizeof charsets / sizeof charsets[0])];
    const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::string text = vexora::bytes_to_text(bytes, charset);
    if (!well_formed_utf8(text))
        abort();
    // Input starting with a byte order mark is exempt from the unchanged rule.
    if (data[0] % 8 < 2 && well_formed_utf8(bytes) && bytes.compare(0, 3, "\xEF\xBB\xBF") != 0 && text != bytes)
        abort();
    return 0;
}
