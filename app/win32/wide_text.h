// Text between UTF-8, which the program keeps, and the UTF-16 of Windows' wide
// calls. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Empty for empty text, and for bytes that are not UTF-8: a name is refused, not
// mangled.
std::wstring wide_from_utf8(std::string_view text);

// Empty for empty text. A lone surrogate (a name UTF-8 can not hold) makes it empty
// too where refuse_lone_surrogates, else it becomes U+FFFD.
std::string utf8_from_wide(std::wstring_view text, bool refuse_lone_surrogates);

}  // namespace orvane
