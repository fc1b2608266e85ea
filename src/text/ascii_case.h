#pragma once
// Case folding of ASCII letters only: tags, character-set names, host names and typed search texts
// compare without regard to case, while every other byte (UTF-8 included) stays as it is.

#include <string>
#include <string_view>

namespace vexora {

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = ascii_lower(c);
    return out;
}

} // namespace vexora
