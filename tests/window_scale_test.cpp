// The window's HiDPI scale on X, without an X server: the scale from the desktop's
// settings.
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

}  // namespace
