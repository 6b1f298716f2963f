// The window's HiDPI scale, without an X server: the scale from the desktop's
// settings, the picture's place in a window of any size, and the rows of the image
// at a scale.
#include <gtest/gtest.h>

#include "screen/x11/window_scale.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using namespace orvane::screen;

namespace {

struct ScaleCase {
    const char* name;
    const char* resources;  // RESOURCE_MANAGER, nullptr: none
    const char* gdk_scale;  // nullptr: not set
    int scale;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class Scale : public testing::TestWithParam<ScaleCase> {};

TEST_P(Scale, ComesFromGdkScaleElseTheNearestWholeXftDpiOver96) {
    const ScaleCase& c = GetParam();
    EXPECT_EQ(window_scale(c.resources, c.gdk_scale), c.scale);
}

// name, resources, GDK_SCALE, scale
const ScaleCase scale_cases[] = {
    {"nothing_set", nullptr, nullptr, 1},
    {"empty_resources", "", nullptr, 1},
    {"dpi_96", "Xft.dpi:\t96\n", nullptr, 1},
    {"dpi_192", "Xft.dpi:\t192\n", nullptr, 2},
    {"dpi_among_other_resources", "Xcursor.size:\t48\nXft.dpi:\t192\nXft.antialias:\t1\n", nullptr, 2},
    {"dpi_with_blanks_after", "Xft.dpi: 288  \n", nullptr, 3},
    {"dpi_fraction_rounds_to_nearest", "Xft.dpi:\t200.5\n", nullptr, 2},
    {"dpi_144_tie_to_even", "Xft.dpi:\t144\n", nullptr, 2},
    {"dpi_240_tie_to_even", "Xft.dpi:\t240\n", nullptr, 2},
    {"dpi_below_96_stays_1", "Xft.dpi:\t40\n", nullptr, 1},
    {"dpi_huge_is_capped", "Xft.dpi:\t100000\n", nullptr, largest_window_scale},
    {"dpi_not_a_number", "Xft.dpi:\tlarge\n", nullptr, 1},
    {"dpi_negative", "Xft.dpi:\t-192\n", nullptr, 1},
    {"other_program_dpi_ignored", "XTerm*dpi:\t192\n", nullptr, 1},
    {"gdk_scale_wins_over_dpi", "Xft.dpi:\t192\n", "1", 1},
    {"gdk_scale_alone", nullptr, "3", 3},
    {"gdk_scale_zero_is_1", "Xft.dpi:\t192\n", "0", 1},
    {"gdk_scale_too_big_is_capped", nullptr, "50", largest_window_scale},
    {"gdk_scale_not_whole_falls_back_to_dpi", "Xft.dpi:\t288\n", "1.5", 3},
    {"gdk_scale_empty_falls_back_to_dpi", "Xft.dpi:\t192\n", "", 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, Scale, testing::ValuesIn(scale_cases),
                         [](const testing::TestParamInfo<ScaleCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(PicturePlace, WindowedFillsTheWindowAndEnlargedStandsLeftAndCentred) {
    struct Case {
        int window_width, window_height, scale;
        PicturePlace place;
    };
    const Case cases[] = {
        {320, 64, 1, {1, 0, 0}},        // the window as made
        {640, 128, 2, {2, 0, 0}},       // at scale 2
        {1024, 768, 1, {1, 0, 352}},    // a window manager's full screen
        {1023, 601, 1, {1, 0, 268}},    // odd sizes take the floor
        {320, 240, 2, {1, 0, 88}},      // a 320 by 240 display mode holds scale 1 only
        {3840, 2160, 2, {2, 0, 1016}},  // full screen on a HiDPI monitor keeps the scale
        {960, 150, 3, {2, 0, 11}},      // too low for 3
        {200, 40, 1, {1, 0, 0}},        // smaller than the picture: its top left shows
    };
    for (const Case& c : cases) {
        const PicturePlace place = place_picture(c.window_width, c.window_height, 320, 64, c.scale);
        EXPECT_EQ(place.scale, c.place.scale) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(place.left, c.place.left) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(place.top, c.place.top) << c.window_width << "x" << c.window_height;
    }
}

// Three pixels of each size, spread at scale 3 into a image whose rows are longer
// than the spread row: every pixel becomes a 3 by 3 block, the padding stays.
TEST(SpreadRow, MakesEachPixelABlockAtEveryPixelSize) {
    for (const int bytes : {2, 3, 4}) {
        constexpr int width = 3;
        constexpr int scale = 3;
        const int bytes_per_line = width * scale * bytes + 5;
        std::vector<std::uint8_t> image(static_cast<std::size_t>(bytes_per_line * scale), 0xEE);
        for (int i = 0; i < width * bytes; ++i) image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
        spread_row(image.data(), bytes_per_line, width, bytes, scale);
        for (int row = 0; row < scale; ++row) {
            for (int x = 0; x < width * scale; ++x) {
                for (int b = 0; b < bytes; ++b) {
                    const auto at = static_cast<std::size_t>(row * bytes_per_line + x * bytes + b);
                    EXPECT_EQ(image[at], (x / scale) * bytes + b + 1) << bytes << " bytes, row " << row << " x " << x;
                }
            }
            for (int pad = width * scale * bytes; pad < bytes_per_line; ++pad)
                EXPECT_EQ(image[static_cast<std::size_t>(row * bytes_per_line + pad)], 0xEE);
        }
    }
}

TEST(SpreadRow, LeavesTheRowAsItIsAtScale1) {
    std::vector<std::uint8_t> row = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<std::uint8_t> before = row;
    spread_row(row.data(), 8, 2, 4, 1);
    EXPECT_EQ(row, before);
}

}  // namespace
