// The display heights of the full-screen switch.
#include "screen/window_placement.h"

namespace orvane::screen {

namespace {

// The standard display heights tried after the screen's own one.
constexpr int standard_heights[] = {240, 480, 600, 768, 1024};

}  // namespace

std::vector<int> full_screen_heights(int screen_height) {
    std::vector<int> heights{screen_height};
    for (const int height : standard_heights) {
        if (height > heights.back()) heights.push_back(height);
    }
    return heights;
}

}  // namespace orvane::screen
