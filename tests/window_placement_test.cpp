// Where every back-end puts the window and the picture: the centring rule and the
// display heights of the full-screen switch.
#include <gtest/gtest.h>

#include "screen/window_placement.h"

#include <vector>

using namespace orvane::screen;

namespace {

TEST(WindowPlacement, CentresTakingTheFloor) {
    struct Case {
        int available;
        int size;
        int offset;
    };
    // available, size, offset
    const Case cases[] = {
        {1024, 320, 352},
        {240, 64, 88},
        {1025, 320, 352},
        {320, 320, 0},
        // Larger than the display: negative, halved downwards.
        {300, 321, -11},
        {300, 330, -15},
        {300, 331, -16},
        {0, 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(centred_offset(c.available, c.size), c.offset) << c.available << " " << c.size;
    }
}

// openbox's frame (1, 1, 20, 1) on 1024 by 768: the frame of 322 by 85 centred, the
// drawing area inside it; each further window one frame lower, and once the next
// would leave the bottom edge, back at the centre one frame to the right.
TEST(WindowPlacement, FramesCentredThenStackedDownwards) {
    const PlaceArea monitor{0, 0, 1024, 768};
    const FrameExtents openbox{1, 1, 20, 1};
    EXPECT_EQ(stacked_place(monitor, 320, 64, openbox, 0), (PlaceArea{352, 361, 320, 64}));
    EXPECT_EQ(stacked_place(monitor, 320, 64, openbox, 1), (PlaceArea{352, 446, 320, 64}));
    EXPECT_EQ(stacked_place(monitor, 320, 64, openbox, 4), (PlaceArea{352, 701, 320, 64}));
    EXPECT_EQ(stacked_place(monitor, 320, 64, openbox, 5), (PlaceArea{437, 361, 320, 64}));
    // No window manager: no frame. A second monitor's own origin counts.
    EXPECT_EQ(stacked_place(monitor, 320, 64, {}, 0), (PlaceArea{352, 352, 320, 64}));
    EXPECT_EQ(stacked_place({1920, 0, 1024, 768}, 320, 64, {}, 1), (PlaceArea{2272, 416, 320, 64}));
    // Larger than the monitor: centred all the same, at a negative place.
    EXPECT_EQ(stacked_place({0, 0, 300, 60}, 320, 64, {}, 0), (PlaceArea{-10, -2, 320, 64}));
    EXPECT_EQ(stacked_place({0, 0, 300, 60}, 320, 64, {}, 1).x, 54);
}

TEST(WindowPlacement, TheFirstSlotThatNoOtherWindowStandsOn) {
    const PlaceArea monitor{0, 0, 1024, 768};
    const FrameExtents frame{1, 1, 20, 1};
    const auto slot = [&](int stack) { return stacked_place(monitor, 320, 64, frame, stack); };
    EXPECT_EQ(free_stack_slot(monitor, 320, 64, frame, {}), 0);
    EXPECT_EQ(free_stack_slot(monitor, 320, 64, frame, {slot(0)}), 1);
    EXPECT_EQ(free_stack_slot(monitor, 320, 64, frame, {slot(1), slot(0)}), 2);
    // A window the user moved away frees its slot.
    EXPECT_EQ(free_stack_slot(monitor, 320, 64, frame, {slot(1), {10, 10, 320, 64}}), 0);
}

TEST(WindowPlacement, ScaleFitsTheDisplay) {
    EXPECT_EQ(fitting_scale(8, 320, 64, 1024, 768), 3);
    EXPECT_EQ(fitting_scale(2, 320, 64, 1024, 768), 2);
    EXPECT_EQ(fitting_scale(8, 320, 64, 3840, 300), 4);
    EXPECT_EQ(fitting_scale(4, 320, 64, 200, 50), 1);
    EXPECT_EQ(fitting_scale(1, 320, 64, 640, 128), 1);
}

TEST(WindowPlacement, FullScreenTriesItsOwnHeightThenEachGreaterStandardOne) {
    EXPECT_EQ(full_screen_heights(64), (std::vector<int>{64, 240, 480, 600, 768, 1024}));
    EXPECT_EQ(full_screen_heights(240), (std::vector<int>{240, 480, 600, 768, 1024}));
    EXPECT_EQ(full_screen_heights(500), (std::vector<int>{500, 600, 768, 1024}));
    EXPECT_EQ(full_screen_heights(1024), (std::vector<int>{1024}));
    EXPECT_EQ(full_screen_heights(2000), (std::vector<int>{2000}));
}

}  // namespace
