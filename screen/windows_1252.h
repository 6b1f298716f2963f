// Internal to screen/: the caption's Windows-1252 bytes as Unicode: as UTF-8 for
// _NET_WM_NAME and WM_NAME on X11, as UTF-16 for the wide window functions on
// Windows (see windows_1252_utf16.h). Any thread; pure.
#pragma once

#include <string>
#include <string_view>

namespace orvane::screen {

// The Unicode code point of one Windows-1252 byte.
char32_t windows_1252_code_point(unsigned char byte);

std::string windows_1252_to_utf8(std::string_view bytes);

}  // namespace orvane::screen
