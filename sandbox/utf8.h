#pragma once
// UTF-8 as the sandbox reads it (its own reader, apart from the client's: it stands in for the
// service independently).

#include <cstddef>
#include <string_view>

namespace vexora::sandbox {

struct Utf8Char {
    std::size_t length = 0; // 0: the text does not start with a UTF-8 sequence
    char32_t code = 0;
};

// The character at the start of a non-empty text. Overlong forms, surrogates and code points
// past U+10FFFF are not UTF-8.
Utf8Char first_utf8(std::string_view text);

bool is_utf8(std::string_view text);

} // namespace vexora::sandbox
