// Windows-1252 to UTF-16 for the caption.
#include "screen/windows_1252_utf16.h"

#include <cstddef>

namespace orvane::screen {

namespace {

// Unicode code point of each byte 0x80 to 0x9F; the five bytes that Windows-1252
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the
// same value, as the system's own conversion does.
constexpr char16_t high_controls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::wstring windows_1252_to_utf16(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const std::size_t index = static_cast<std::size_t>(b) - 0x80u;  // wraps for b < 0x80
        char16_t unit = b;
        if (index < std::size(high_controls)) unit = high_controls[index];
        text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
}

}  // namespace orvane::screen
