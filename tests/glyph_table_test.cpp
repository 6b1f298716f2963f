// The glyph table against shapes drawn by hand from the character set, and the
// places where it departs from the set among the control codes.
#include <gtest/gtest.h>

#include "screen/glyph_table.h"

#include <array>
#include <ostream>
#include <string>

using namespace orvane::screen;

namespace {

// Eight strings of eight pixels, '#' set, leftmost first.
using Picture = std::array<const char*, 8>;

std::string drawn(const Glyph& glyph) {
    std::string out;
    for (const std::uint8_t row : glyph) {
        for (int bit = 0; bit < 8; ++bit) out += (row >> bit & 1) ? '#' : '.';
        out += '\n';
    }
    return out;
}

std::string drawn(const Picture& picture) {
    std::string out;
    for (const char* row : picture) out += std::string(row) + '\n';
    return out;
}

struct ShapeCase {
    int code;
    Picture picture;
};

// Test names in ctest carry the printed parameter: keep it short.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << "code " << c.code; }

class GlyphShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(GlyphShape, MatchesTheCharacterSet) {
    EXPECT_EQ(drawn(glyph_for(static_cast<std::uint8_t>(GetParam().code))), drawn(GetParam().picture))
        << "code " << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(
    KnownShapes, GlyphShape,
    ::testing::Values(
        ShapeCase{'A',
                  {"..##....", ".####...", "##..##..", "##..##..", "######..", "##..##..", "##..##..", "........"}},
        ShapeCase{1, {".######.", "#......#", "#.#..#.#", "#......#", "#.####.#", "#..##..#", "#......#", ".######."}},
        // An asymmetric one, so that a mirrored table can not pass.
        ShapeCase{'F',
                  {"#######.", ".##...#.", ".##.#...", ".####...", ".##.#...", ".##.....", "####....", "........"}},
        ShapeCase{219,
                  {"########", "########", "########", "########", "########", "########", "########", "########"}},
        ShapeCase{32, {"........", "........", "........", "........", "........", "........", "........", "........"}},
        ShapeCase{255,
                  {"........", "........", "........", "........", "........", "........", "........", "........"}}),
    [](const ::testing::TestParamInfo<ShapeCase>& param_info) {
        return "Code" + std::to_string(param_info.param.code);
    });

TEST(GlyphTable, ControlCodesDepartFromTheSetInThreePlaces) {
    EXPECT_EQ(glyph_for(7), glyph_for(6));
    EXPECT_NE(glyph_for(6), Glyph{});
    for (std::uint8_t code = 9; code <= 13; ++code) EXPECT_EQ(glyph_for(code), Glyph{}) << int{code};
    EXPECT_NE(glyph_for(27), Glyph{});
    for (std::uint8_t code = 28; code <= 31; ++code) EXPECT_EQ(glyph_for(code), glyph_for(27)) << int{code};
    EXPECT_EQ(glyph_for(0), Glyph{});
    // The other control codes keep their own symbols.
    for (const int code : {1, 2, 3, 4, 5, 6, 8, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}) {
        EXPECT_NE(glyph_for(static_cast<std::uint8_t>(code)), Glyph{}) << code;
    }
}

}  // namespace
