// Where windows stand, and the display heights of the full-screen switch.
#include "screen/window_placement.h"

#include <algorithm>

namespace orvane::screen {

namespace {

// The standard display heights tried after the screen's own one.
constexpr int standard_heights[] = {240, 480, 600, 768, 1024};

}  // namespace

PlaceArea stacked_place(const PlaceArea& monitor, int width, int height, const FrameExtents& frame, int stack) {
    const int outer_width = width + frame.left + frame.right;
    const int outer_height = height + frame.top + frame.bottom;
    const int frame_x = monitor.x + centred_offset(monitor.width, outer_width);
    const int frame_y = monitor.y + centred_offset(monitor.height, outer_height);
    // How many frames fit from the centred one down to the bottom edge.
    const int below = std::max(1, (monitor.y + monitor.height - frame_y) / std::max(1, outer_height));
    const int round = stack / below;
    const int step = stack % below;
    return {frame_x + frame.left + round * outer_height, frame_y + frame.top + step * outer_height, width, height};
}

int free_stack_slot(const PlaceArea& monitor, int width, int height, const FrameExtents& frame,
                    const std::vector<PlaceArea>& taken) {
    // One slot more than windows taken is always free.
    for (int stack = 0;; ++stack) {
        const PlaceArea place = stacked_place(monitor, width, height, frame, stack);
        const auto at = [&](const PlaceArea& other) { return other.x == place.x && other.y == place.y; };
        if (std::none_of(taken.begin(), taken.end(), at)) return stack;
    }
}

int fitting_scale(int scale, int width, int height, int available_width, int available_height) {
    while (scale > 1 && (width * scale > available_width || height * scale > available_height)) --scale;
    return std::max(scale, 1);
}

std::vector<int> full_screen_heights(int screen_height) {
    std::vector<int> heights{screen_height};
    for (const int height : standard_heights) {
        if (height > heights.back()) heights.push_back(height);
    }
    return heights;
}

}  // namespace orvane::screen
