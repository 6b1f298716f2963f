// The Wayland back-end's choice of the buffer to write: in turn while the compositor
// releases them, any free one when it holds the next, none when it holds them all
// (the picture then waits, or a third buffer comes); and the rows a buffer is behind.
#include <gtest/gtest.h>

#include "screen/wayland/buffers.h"

using namespace orvane::screen;

namespace {

TEST(WaylandBuffers, ChoosesInTurnAndNeverAHeldBuffer) {
    struct Case {
        std::array<bool, most_buffers> held;
        int count;
        int last;
        int chosen;
    };
    const Case cases[] = {
        {{false, false, false}, 2, -1, 0},                                     // the first picture
        {{true, false, false}, 2, 0, 1},                                       // in turn
        {{false, true, false}, 2, 1, 0},    {{false, false, false}, 2, 0, 1},  // both free: still in turn
        {{false, true, false}, 2, 0, 0},                                       // the next one held: the free one again
        {{true, true, false}, 2, 1, -1},                                       // both held: nothing to write into
        {{true, true, false}, 3, 1, 2},                                        // with a third
        {{true, true, true}, 3, 2, -1},     {{false, true, true}, 3, 2, 0},
        {{false, false, false}, 0, -1, -1},  // no buffers yet
        {{false, false, false}, 9, 7, 2},    // a count past the set counts as all three
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_buffer(c.held, c.count, c.last), c.chosen)
            << c.held[0] << c.held[1] << c.held[2] << " count " << c.count << " last " << c.last;
    }
}

TEST(WaylandBuffers, JoinsBandsIntoTheSmallestThatHoldsBoth) {
    const auto same = [](RowBand a, RowBand b) { return a.first == b.first && a.last == b.last; };
    EXPECT_TRUE(same(join_bands({2, 5}, {8, 9}), {2, 9}));
    EXPECT_TRUE(same(join_bands({8, 9}, {2, 5}), {2, 9}));
    EXPECT_TRUE(same(join_bands({3, 40}, {10, 12}), {3, 40}));
    EXPECT_TRUE(same(join_bands({}, {4, 4}), {4, 4}));
    EXPECT_TRUE(same(join_bands({6, 7}, {}), {6, 7}));
    EXPECT_TRUE(join_bands({}, {}).empty());
}

}  // namespace
