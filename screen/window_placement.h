// Internal to screen/: where the window and the picture stand, shared by every
// back-end: the centring rule and the display heights of the full-screen switch.
// Any thread; pure.
#pragma once

#include <vector>

namespace orvane::screen {

// The offset that centres size within available: (available - size) / 2, taking the
// floor, so that a window larger than the display gets a negative coordinate.
constexpr int centred_offset(int available, int size) {
    const int difference = available - size;
    return difference >= 0 ? difference / 2 : -((1 - difference) / 2);
}

// The display heights that full screen tries, in order: the screen's own height,
// then each of 240, 480, 600, 768 and 1024 that is greater than the height before it.
std::vector<int> full_screen_heights(int screen_height);

}  // namespace orvane::screen
