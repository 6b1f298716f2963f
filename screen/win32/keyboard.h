// Internal to screen/, Windows build: turns the window's key-down and character
// messages into key-queue entries. Window thread only, inside the window
// procedure, without the screen lock: the codes are handed (hand_key) and queued
// under the lock afterwards.
#pragma once

#include <windows.h>

namespace orvane::screen {

enum class Win32KeyDown {
    passed_on,           // let the system's default handling see it too
    kept_from_default,   // F10, the Alt key itself, Alt+F4
    full_screen_switch,  // Alt with either Enter key while active; nothing queued
};

// WM_KEYDOWN or WM_SYSKEYDOWN: queues the extended code of the key, once per repeat.
Win32KeyDown win32_key_down(WPARAM wparam, LPARAM lparam, bool active);

// WM_CHAR of the Unicode window: queues the character's code page 437 byte, once
// per repeat. A pair of surrogates arrives as two messages and counts as one.
void win32_character(WPARAM wparam, LPARAM lparam);

}  // namespace orvane::screen
