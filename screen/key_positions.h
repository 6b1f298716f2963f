// Internal to screen/: where a key sits on a PC keyboard (its set-1 scan code and
// extended prefix), found from what a Linux window system says of it: its XKB key
// name (AE01, RTRN, KPEN...), which names the position whatever the keycodes, or its
// evdev keycode (the Linux key code + 8). Any thread; pure.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane::screen {

struct KeyPosition {
    std::uint8_t scan_code = 0;  // 0: a key without one
    bool extended = false;
};

// The position of the key named name, nullptr for a name that is no PC key.
const KeyPosition* xkb_named_position(std::string_view name);

// The position of an evdev keycode; scan code 0 for one that is no PC key.
KeyPosition evdev_position(int keycode);

}  // namespace orvane::screen
