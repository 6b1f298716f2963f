// Internal to screen/: UTF-8, written and read by one set of rules for the caption
// (_NET_WM_NAME, the compound text of WM_NAME) and the keyboard's text. Portable
// and pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::screen {

// What a malformed sequence reads as.
inline constexpr char32_t replacement_character = 0xFFFD;

// Appends code_point in 1 to 4 bytes. A value that is no character (a surrogate,
// above U+10FFFF) goes out as U+FFFD: what is written is always valid UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// The character that starts at text[at], at < text.size(); advances at past it.
// Only the shortest form of a character from U+0000 to U+10FFFF, surrogates
// excepted, is read as one. Anything else (an overlong form, a surrogate, a value
// above U+10FFFF, a sequence cut short, a stray continuation byte, a byte from
// 0xF8 up) reads as U+FFFD for its first byte alone, so that an ASCII character
// right after a broken sequence is never swallowed with it.
char32_t decode_utf8(std::string_view text, std::size_t& at);

}  // namespace orvane::screen
