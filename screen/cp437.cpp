// Code page 437 from Unicode through a table of its glyphs, sorted by code point at
// compile time so that a character costs a binary search.
#include "screen/cp437.h"

#include <algorithm>
#include <array>

namespace orvane::screen {

namespace {

// The character of each byte from 128 to 255, in byte order.
// clang-format off
// eight bytes a line, the line's bytes (hex) at its end
constexpr char16_t upper_half[128] = {
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',  // 80..87
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',  // 88..8F
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',  // 90..97
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',  // 98..9F
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',  // A0..A7
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',  // A8..AF
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',  // B0..B7
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',  // B8..BF
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',  // C0..C7
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',  // C8..CF
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',  // D0..D7
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',  // D8..DF
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',  // E0..E7
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',  // E8..EF
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',  // F0..F7
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',  // F8..FF
};
// The glyphs of the control bytes 1 to 31 and of 127 (the keyboard types § and ¶,
// and some layouts arrows and bullets), in byte order from 1.
// eight bytes a line, the line's bytes (hex) at its end
constexpr char16_t lower_glyphs[31] = {
               u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',  // 01..07
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',  // 08..0F
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',  // 10..17
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',  // 18..1F
};
constexpr char16_t house_glyph = u'\u2302';  // 7F
// clang-format on

struct Entry {
    char16_t code_point;
    std::uint8_t byte;
};

constexpr std::array<Entry, 160> by_code_point = [] {
    std::array<Entry, 160> entries{};
    for (std::size_t i = 0; i < 128; ++i) entries[i] = {upper_half[i], static_cast<std::uint8_t>(128 + i)};
    for (std::size_t i = 0; i < 31; ++i) entries[128 + i] = {lower_glyphs[i], static_cast<std::uint8_t>(1 + i)};
    entries[159] = {house_glyph, 0x7F};
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.code_point < b.code_point; });
    return entries;
}();

}  // namespace

std::uint8_t cp437_from_unicode(std::int32_t code_point) {
    if (code_point >= 0 && code_point < 128) return static_cast<std::uint8_t>(code_point);
    if (code_point < 0 || code_point > 0xFFFF) return '?';
    const auto c = static_cast<char16_t>(code_point);
    const auto* found = std::lower_bound(by_code_point.begin(), by_code_point.end(), c,
                                         [](const Entry& e, char16_t v) { return e.code_point < v; });
    if (found == by_code_point.end() || found->code_point != c) return '?';
    return found->byte;
}

}  // namespace orvane::screen
