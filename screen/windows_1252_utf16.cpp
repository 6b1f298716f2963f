// Windows-1252 to UTF-16 for the caption, through the code page's one table.
#include "screen/windows_1252_utf16.h"

#include "screen/windows_1252.h"

namespace orvane::screen {

std::wstring windows_1252_to_utf16(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    // Every code point of the code page lies in the Basic Multilingual Plane: one
    // UTF-16 unit each.
    for (const char c : bytes) {
        text.push_back(static_cast<wchar_t>(windows_1252_code_point(static_cast<unsigned char>(c))));
    }
    return text;
}

}  // namespace orvane::screen
