// Internal to screen/, Windows build: the caption's Windows-1252 bytes as UTF-16
// for the wide window functions, so that the caption is right whatever the
// system's code page. Any thread; pure.
#pragma once

#include <string>
#include <string_view>

namespace orvane::screen {

std::wstring windows_1252_to_utf16(std::string_view bytes);

}  // namespace orvane::screen
