// Internal to screen/: where the window and the picture stand, shared by every
// back-end: the centring rule with the frame counted, the place of a second or
// third window of the program beside the first, the largest scale that fits the
// display, and the display heights of the full-screen switch. Any thread; pure.
#pragma once

#include <vector>

namespace orvane::screen {

// The offset that centres size within available: (available - size) / 2, taking the
// floor, so that a window larger than the display gets a negative coordinate.
constexpr int centred_offset(int available, int size) {
    const int difference = available - size;
    return difference >= 0 ? difference / 2 : -((1 - difference) / 2);
}

// A rectangle of the display, or a window's drawing area, in its coordinates.
struct PlaceArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PlaceArea&) const = default;
};

// What a window manager's frame adds around the drawing area on each side.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

// The drawing area of width by height within its frame, the frame centred on the
// monitor: the stack-th window (0: the first) of the program on this display goes
// that many whole frames further down, and back to the top once the next would
// leave the monitor's bottom edge, then one frame's height further right for each
// round, so that each one shows.
PlaceArea stacked_place(const PlaceArea& monitor, int width, int height, const FrameExtents& frame, int stack);

// The first stack slot (see stacked_place) whose drawing area no window of taken
// stands on (the drawing areas of the program's other windows on the display).
int free_stack_slot(const PlaceArea& monitor, int width, int height, const FrameExtents& frame,
                    const std::vector<PlaceArea>& taken);

// The largest whole-number scale, at most scale and at least 1, at which a picture
// of width by height fits within available_width by available_height.
int fitting_scale(int scale, int width, int height, int available_width, int available_height);

// The display heights that full screen tries, in order: the screen's own height,
// then each of 240, 480, 600, 768 and 1024 that is greater than the height before it.
std::vector<int> full_screen_heights(int screen_height);

}  // namespace orvane::screen
