#pragma once
// What counts as well-formed UTF-8 (Unicode's table of well-formed byte sequences: no overlong
// forms, no surrogates, nothing past U+10FFFF), for every reader of text in the core and the CLI.

#include <cstddef>
#include <string>
#include <string_view>

namespace vexora {

inline constexpr char32_t replacement_character = 0xFFFD;

// The length (1 to 4) of the well-formed sequence at the start of `bytes`, which must not be
// empty; 0 when there is none, with `bad` set to the length of the maximal ill-formed prefix.
size_t utf8_sequence_length(std::string_view bytes, size_t &bad);

// The character at text[at], moving `at` past it; a byte that begins no well-formed sequence
// gives U+FFFD and is passed over alone.
char32_t next_utf8_character(std::string_view text, size_t &at);

// The UTF-8 bytes of a character.
void append_utf8(std::string &out, char32_t c);

// A character as Unicode names it in text: "U+0009", "U+202E".
std::string code_point_name(char32_t c);

} // namespace vexora
