// What the window tells the desktop, without an X server: the caption as compound
// text for WM_NAME, and the icon at each size it offers.
#include <gtest/gtest.h>

#include "screen/program_icon.h"
#include "screen/program_icon_sizes.h"
#include "screen/x11/compound_text.h"
#include "screen/x11/window_icon.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::screen;

namespace {

struct TextCase {
    const char* name;
    std::string utf8;
    std::string compound;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class CompoundText : public testing::TestWithParam<TextCase> {};

TEST_P(CompoundText, KeepsEveryCharacter) { EXPECT_EQ(utf8_to_compound_text(GetParam().utf8), GetParam().compound); }

// name, UTF-8, compound text
const TextCase text_cases[] = {
    {"ascii", "Orvane 2015.", "Orvane 2015."},
    {"latin1_as_its_bytes", "caf\xC3\xA9 \xC2\xA0x", "caf\xE9 \xA0x"},
    {"tab_and_newline_stay", "a\tb\nc", "a\tb\nc"},
    {"em_dashes_in_utf8_segments", "Orvane \xE2\x80\x94 By Tavrel \xE2\x80\x94 2015.",
     "Orvane \x1B%G\xE2\x80\x94\x1B%@ By Tavrel \x1B%G\xE2\x80\x94\x1B%@ 2015."},
    {"neighbours_share_one_segment", "\xE2\x82\xAC\xE2\x84\xA2!", "\x1B%G\xE2\x82\xAC\xE2\x84\xA2\x1B%@!"},
    {"segment_closed_at_the_end", "x\xE2\x80\xA6", "x\x1B%G\xE2\x80\xA6\x1B%@"},
    {"control_characters_in_a_segment", std::string("a\x01\xC2\x81", 4), std::string("a\x1B%G\x01\xC2\x81\x1B%@", 10)},
    {"escape_is_not_passed_on",
     "a\x1B"
     "b",
     "a\x1B%G\xEF\xBF\xBD\x1B%@b"},
    {"malformed_utf8_becomes_replacement", "a\xE2\x80", "a\x1B%G\xEF\xBF\xBD\xEF\xBF\xBD\x1B%@"},
    {"overlong_becomes_replacement", "\xC0\xAF", "\x1B%G\xEF\xBF\xBD\xEF\xBF\xBD\x1B%@"},
    {"four_byte_character", "\xF0\x9F\x98\x80", "\x1B%G\xF0\x9F\x98\x80\x1B%@"},
    {"empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, CompoundText, testing::ValuesIn(text_cases),
                         [](const testing::TestParamInfo<TextCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

std::uint32_t icon_pixel(int x, int y) { return program_icon()[static_cast<std::size_t>(y * program_icon_side + x)]; }

// Multiples of 32 are the installed icons' pixels: each icon pixel as a whole block.
TEST(IconSizes, WholeMultiplesRepeatEachPixelOfTheDrawing) {
    for (const int side : {32, 64, 128}) {
        const std::vector<std::uint32_t> icon = program_icon_at(side);
        ASSERT_EQ(icon.size(), static_cast<std::size_t>(side * side));
        const int factor = side / program_icon_side;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                ASSERT_EQ(icon[static_cast<std::size_t>(y * side + x)], icon_pixel(x / factor, y / factor))
                    << side << ": " << x << "," << y;
    }
}

// 16 and 48: a pixel that covers only one colour of the drawing has that colour,
// one that covers only transparency is transparent, and an edge is in between.
TEST(IconSizes, OtherSizesFollowTheDrawing) {
    for (const int side : {16, 48}) {
        const std::vector<std::uint32_t> icon = program_icon_at(side);
        ASSERT_EQ(icon.size(), static_cast<std::size_t>(side * side));
        int uniform = 0;
        int mixed = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // The drawing's pixels under this one, by their centres' span.
                const int x0 = x * 32 / side, x1 = ((x + 1) * 32 - 1) / side;
                const int y0 = y * 32 / side, y1 = ((y + 1) * 32 - 1) / side;
                const std::uint32_t first = icon_pixel(x0, y0);
                bool same = true;
                bool any_opaque = false;
                for (int sy = y0; sy <= y1; ++sy)
                    for (int sx = x0; sx <= x1; ++sx) {
                        same = same && icon_pixel(sx, sy) == first;
                        any_opaque = any_opaque || (icon_pixel(sx, sy) >> 24) != 0;
                    }
                const std::uint32_t pixel = icon[static_cast<std::size_t>(y * side + x)];
                if (same) {
                    ++uniform;
                    EXPECT_EQ(pixel, first) << side << ": " << x << "," << y;
                } else {
                    ++mixed;
                    EXPECT_EQ((pixel >> 24) != 0, any_opaque) << side << ": " << x << "," << y;
                }
            }
        }
        EXPECT_GT(uniform, 0);
        EXPECT_GT(mixed, 0);
    }
}

TEST(IconSizes, WindowPropertyHoldsTheFiveSizesInTurn) {
    const std::vector<long> items = window_icon_property();
    std::size_t at = 0;
    for (const int side : {16, 32, 48, 64, 128}) {
        ASSERT_LE(at + 2, items.size());
        EXPECT_EQ(items[at], side);
        EXPECT_EQ(items[at + 1], side);
        const std::vector<std::uint32_t> pixels = program_icon_at(side);
        ASSERT_LE(at + 2 + pixels.size(), items.size());
        for (std::size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(static_cast<std::uint32_t>(items[at + 2 + i]), pixels[i]) << side << " pixel " << i;
        at += 2 + pixels.size();
    }
    EXPECT_EQ(at, items.size());
}

}  // namespace
