// The visual the X11 window is made with, chosen among the ones a server offers.
// (A server at depth 8 is also checked for real: window_app_test.)
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include "screen/x11/visual.h"

using namespace orvane::screen;

namespace {

XVisualInfo visual(VisualID id, int c_class, int depth, unsigned long red, unsigned long green, unsigned long blue) {
    XVisualInfo info{};
    info.visualid = id;
    info.c_class = c_class;
    info.depth = depth;
    info.red_mask = red;
    info.green_mask = green;
    info.blue_mask = blue;
    return info;
}

const XVisualInfo pseudo8 = visual(0x21, PseudoColor, 8, 0, 0, 0);
const XVisualInfo static8 = visual(0x23, StaticColor, 8, 0x07, 0x38, 0xC0);
const XVisualInfo true8 = visual(0x24, TrueColor, 8, 0x07, 0x38, 0xC0);
const XVisualInfo direct8 = visual(0x25, DirectColor, 8, 0x07, 0x38, 0xC0);
const XVisualInfo grey8 = visual(0x26, StaticGray, 8, 0, 0, 0);
const XVisualInfo true16 = visual(0x30, TrueColor, 16, 0xF800, 0x07E0, 0x001F);
const XVisualInfo true24 = visual(0x40, TrueColor, 24, 0xFF0000, 0xFF00, 0xFF);
const XVisualInfo true24_other = visual(0x41, TrueColor, 24, 0xFF, 0xFF00, 0xFF0000);
const XVisualInfo true32 = visual(0x50, TrueColor, 32, 0xFF0000, 0xFF00, 0xFF);
const XVisualInfo true_odd = visual(0x60, TrueColor, 24, 0xF0F000, 0x0F00, 0xFF);  // masks not one run each

// depth, bits per pixel, scanline pad
const std::vector<XPixmapFormatValues> formats = {{1, 1, 32},   {4, 8, 32},   {8, 8, 32},  {15, 16, 32},
                                                  {16, 16, 32}, {24, 32, 32}, {32, 32, 32}};

struct VisualCase {
    const char* name;
    std::vector<XVisualInfo> offered;
    VisualID default_visual;
    VisualID chosen;  // 0: none, the window is not made
};

void PrintTo(const VisualCase& c, std::ostream* os) { *os << c.name; }

class VisualChoice : public testing::TestWithParam<VisualCase> {};

TEST_P(VisualChoice, TakesTheDefaultTrueColorVisualElseTheDeepestUsable) {
    const VisualCase& c = GetParam();
    const XVisualInfo* chosen = pick_visual(c.offered, c.default_visual, formats, false);
    if (c.chosen == 0) {
        EXPECT_EQ(chosen, nullptr);
    } else {
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->visualid, c.chosen);
    }
}

// name, visuals offered, the default one, the one chosen
INSTANTIATE_TEST_SUITE_P(
    Servers, VisualChoice,
    testing::Values(VisualCase{"default_true_colour", {true16, true24}, 0x30, 0x30},
                    VisualCase{"palette_default_24_beside", {pseudo8, true16, true24, true32}, 0x21, 0x40},
                    VisualCase{"first_of_its_depth", {pseudo8, true24_other, true24}, 0x21, 0x41},
                    VisualCase{"32_before_16", {pseudo8, true16, true32}, 0x21, 0x50},
                    // Xvfb -screen 0 1024x768x8: only the TrueColor one of its 8-bit visuals.
                    VisualCase{"depth_8_server", {pseudo8, static8, true8, direct8, grey8}, 0x21, 0x24},
                    VisualCase{"default_with_odd_masks", {true_odd, true16}, 0x60, 0x30},
                    VisualCase{"palettes_only", {pseudo8, static8, direct8, grey8}, 0x21, 0},
                    VisualCase{"nothing_offered", {}, 0x21, 0}),
    [](const testing::TestParamInfo<VisualCase>& param_info) { return std::string(param_info.param.name); });

TEST(VisualChoice, NeedsThePixmapFormatOfTheVisualsDepth) {
    const std::vector<XVisualInfo> offered = {pseudo8, true8};
    const std::vector<XPixmapFormatValues> without_8 = {{1, 1, 32}, {24, 32, 32}};
    EXPECT_EQ(pick_visual(offered, 0x21, without_8, false), nullptr);
    ASSERT_NE(pick_visual(offered, 0x21, formats, true), nullptr) << "either byte order";
}

}  // namespace
