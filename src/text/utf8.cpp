/*
 * Decoding rests on one validator: next_utf8_character asks utf8_sequence_length for the length
 * and then only assembles bits, since range and continuation bytes are already checked.
 * append_utf8 is the reverse step and checks nothing, so its caller must pass a character no
 * greater than U+10FFFF.
 */
#include "text/utf8.h"

#include <cstdio>

namespace vexora {

size_t utf8_sequence_length(std::string_view bytes, size_t &bad) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char c = byte(0);
    if (c < 0x80)
        return 1;
    size_t need;
    // Only the second byte has narrower bounds: E0 80 would be overlong, ED A0 a surrogate, and F4
    // 90 would pass U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (size_t i = 1; i < need; ++i) {
        const unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
        // Input that ends early counts as ill-formed too. E2 82 41 stops at i = 2, so bad is 2 and
        // the 41 is left for the next read.
        if (i >= bytes.size() || byte(i) < lo || byte(i) > hi) {
            bad = i;
            return 0;
        }
    }
    return need;
}

char32_t next_utf8_character(std::string_view text, size_t &at) {
    size_t bad = 0;
    const size_t length = utf8_sequence_length(text.substr(at), bad);
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (length == 0) {
        // Moves one byte, not bad bytes: E2 82 41 gives U+FFFD twice, then "A".
        ++at;
        return replacement_character;
    }
    static constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // Indexed by length; E2 82 AC goes 0x2, 0x82, 0x20AC.
    char32_t value = byte(0) & lead_bits[length];
    for (size_t i = 1; i < length; ++i)
        value = value << 6 | (byte(i) & 0x3F);
    at += length;
    return value;
}

void append_utf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string code_point_name(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

} // namespace vexora
