#pragma once
// Characters that change how the text after them is shown rather than being shown: C1 controls
// (CSI as one character among them) and the bidirectional embeddings, overrides and isolates. A
// terminal acts on them and every renderer reorders around them, so text from the service shows
// them as escapes, in the CLI and in the windows alike.

namespace vexora {

constexpr bool is_c1_or_bidi_override(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The above, and the C0 controls and DEL.
constexpr bool is_screen_control(char32_t c) {
    return c < 0x20 || c == 0x7F || is_c1_or_bidi_override(c);
}

} // namespace vexora
