// Windows-1252 to Unicode: bytes below 0x80 and from 0xA0 up are the code points of
// the same value; 0x80 to 0x9F come from the table below. This is the code page's
// one table: the UTF-16 conversion of the Windows build reads it too.
#include "screen/windows_1252.h"

#include "screen/utf8.h"

#include <cstddef>
#include <cstdint>

namespace orvane::screen {

namespace {

// Code point of each byte 0x80 to 0x9F. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their C1 value, as Windows itself
// converts them.
// clang-format off
// eight bytes a line, the line's bytes at its end
constexpr std::uint16_t high_table[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};
// clang-format on

}  // namespace

char32_t windows_1252_code_point(unsigned char byte) {
    const std::size_t high = static_cast<std::size_t>(byte) - 0x80;  // wraps below 0x80
    return high < std::size(high_table) ? high_table[high] : byte;
}

std::string windows_1252_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) append_utf8(out, windows_1252_code_point(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace orvane::screen
