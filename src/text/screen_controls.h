#pragma once
// Characters that change how the text around them is shown rather than being shown: C1 controls
// (CSI as one character among them), the bidirectional embeddings, overrides, isolates and marks,
// the line and paragraph separators, and the invisible zero-width space and byte order mark. A
// terminal acts on them, every renderer reorders or breaks around them, and the invisible ones make
// two names look alike, so text from the service shows them as escapes, in the CLI and the windows.

namespace vexora {

constexpr bool is_c1_or_format_control(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C || c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0x200B;
}

// The above, and the C0 controls and DEL.
constexpr bool is_screen_control(char32_t c) {
    return c < 0x20 || c == 0x7F || is_c1_or_format_control(c);
}

} // namespace vexora
