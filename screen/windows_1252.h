// Internal to screen/: the caption's Windows-1252 bytes as UTF-8, for _NET_WM_NAME
// and WM_NAME. Any thread; pure.
#pragma once

#include <string>
#include <string_view>

namespace orvane::screen {

std::string windows_1252_to_utf8(std::string_view bytes);

}  // namespace orvane::screen
