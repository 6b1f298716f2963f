// The Windows-1252 table: a caption converted to UTF-8, as the X11 window sets it.
#include <gtest/gtest.h>

#include "screen/windows_1252.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using namespace orvane::screen;

namespace {

TEST(CaptionText, ConvertsWindows1252ToUtf8) {
    EXPECT_EQ(windows_1252_to_utf8("Orvane \x97 By Tavrel \x97 2015."),
              "Orvane \xE2\x80\x94 By Tavrel \xE2\x80\x94 2015.");
    // Every byte 0x80 to 0x9F: the defined ones from the code page, the five
    // undefined ones as their C1 control points.
    const char* const expected[32] = {
        "\u20AC",   "\xC2\x81", "\u201A", "\u0192", "\u201E", "\u2026",   "\u2020", "\u2021",
        "\u02C6",   "\u2030",   "\u0160", "\u2039", "\u0152", "\xC2\x8D", "\u017D", "\xC2\x8F",
        "\xC2\x90", "\u2018",   "\u2019", "\u201C", "\u201D", "\u2022",   "\u2013", "\u2014",
        "\u02DC",   "\u2122",   "\u0161", "\u203A", "\u0153", "\xC2\x9D", "\u017E", "\u0178",
    };
    for (int byte = 0x80; byte <= 0x9F; ++byte)
        EXPECT_EQ(windows_1252_to_utf8(std::string(1, static_cast<char>(byte))), expected[byte - 0x80]) << byte;
    EXPECT_EQ(windows_1252_to_utf8("\xA0\xE9\xFF"), "\xC2\xA0\xC3\xA9\xC3\xBF");
}

}  // namespace
