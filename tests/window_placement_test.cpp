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

TEST(WindowPlacement, FullScreenTriesItsOwnHeightThenEachGreaterStandardOne) {
    EXPECT_EQ(full_screen_heights(64), (std::vector<int>{64, 240, 480, 600, 768, 1024}));
    EXPECT_EQ(full_screen_heights(240), (std::vector<int>{240, 480, 600, 768, 1024}));
    EXPECT_EQ(full_screen_heights(500), (std::vector<int>{500, 600, 768, 1024}));
    EXPECT_EQ(full_screen_heights(1024), (std::vector<int>{1024}));
    EXPECT_EQ(full_screen_heights(2000), (std::vector<int>{2000}));
}

}  // namespace
