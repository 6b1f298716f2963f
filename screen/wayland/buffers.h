// Internal to screen/: the Wayland back-end's pictures, wl_shm buffers of the
// window's size in the compositor's XRGB8888 layout, used in turn and written again
// only after the compositor has released them; and the pure choice of the next one.
// Window thread only.
#pragma once

#include "screen/screen_record.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct wl_buffer;
struct wl_shm;

namespace orvane::screen {

// Two in turn; a third only when the compositor holds both (sway at times keeps
// the last two until its next frame).
inline constexpr int most_buffers = 3;

struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    std::uint8_t* pixels = nullptr;
    std::size_t size = 0;
    bool held = false;  // committed, and the compositor has not released it yet
    // The framebuffer rows that went into the other buffers since this one was last
    // written: it takes them too when it is written next.
    RowBand behind;
};

struct BufferSet {
    int width = 0;  // in buffer pixels
    int height = 0;
    int stride = 0;  // bytes per row
    std::array<ShmBuffer, most_buffers> buffers{};
    int count = 0;
    int last = -1;  // the buffer written last
};

// Pure: the buffer to write next among the first count: the one after last when it
// is free, else the first free one; -1 when the compositor holds every one.
int choose_buffer(const std::array<bool, most_buffers>& held, int count, int last);

// Pure: the smallest band that holds both (either may be empty).
RowBand join_bands(RowBand a, RowBand b);

// Makes two buffers of width by height pixels, black, in place of any the set had;
// false, with none left, when shared memory can not be had.
bool make_buffers(BufferSet& set, wl_shm* shm, int width, int height, int framebuffer_rows);
// Adds one more buffer of the set's size, up to most_buffers; false when it can not.
bool add_buffer(BufferSet& set, wl_shm* shm, int framebuffer_rows);
void destroy_buffers(BufferSet& set);

// The buffer to write now, or -1 when every one is held.
int free_buffer(const BufferSet& set);

}  // namespace orvane::screen
