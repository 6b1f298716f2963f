// Internal to screen/: turns one key-down, described the way a PC keyboard and its
// layout see it, into the key code that the key queue takes. Portable and pure:
// the X11 keyboard calls it on the window thread, and a Win32 one can do the same.
#pragma once

#include <cstdint>

namespace orvane::screen {

// A character that the layout gives for a key, as a Unicode code point, or
// no_character.
inline constexpr std::int32_t no_character = -1;

struct KeyDown {
    int scan_code = 0;      // PC set 1; 0 for a key without one
    bool extended = false;  // the key carries the extended prefix
    bool shift = false;     // either Shift key
    bool ctrl = false;      // either Ctrl key
    bool alt = false;       // either Alt key (never AltGr)
    // The one character the layout types for this key with these modifiers;
    // no_character when it types none, more than one, or the key is a dead key.
    std::int32_t typed = no_character;
    // What the key types with no modifier held (keypad keys in the current Num Lock
    // state); no_character for a key without one.
    std::int32_t own = no_character;
    bool active = true;  // the window is the active one
};

struct KeyTranslation {
    // Alt with either Enter key: the window switches between full screen and a
    // window, and nothing is queued.
    bool full_screen_switch = false;
    // The key code to queue once per key-down, extended_key(x) for the extended code x;
    // 0 when the key has no extended code here.
    std::int32_t code = 0;
    // The key types no character on a PC keyboard whatever the layout says here:
    // its character event is dropped.
    bool drop_characters = false;
};

KeyTranslation translate_key_down(const KeyDown& key);

}  // namespace orvane::screen
