// The Windows keyboard: key-down messages described as a PC keyboard sees them
// (scan code, extended prefix, modifiers, the layout's characters) for the portable
// key translation, and the Unicode window's characters as code page 437 bytes.
#include "screen/win32/keyboard.h"

#include "screen/cp437.h"
#include "screen/key_queue.h"
#include "screen/key_translate.h"

#include <cstdint>

namespace orvane::screen {

namespace {

// A character outside the Basic Multilingual Plane arrives as two WM_CHAR messages;
// the first half waits here for the second.
wchar_t pending_high_surrogate = 0;

int repeat_count(LPARAM lparam) {
    const int count = static_cast<int>(lparam & 0xFFFF);
    return count < 1 ? 1 : count;
}

bool held(const BYTE (&keys)[256], int virtual_key) { return (keys[virtual_key] & 0x80) != 0; }

// The one character the layout types for the key with the modifiers now held, or
// none. Only called for keys that are not dead keys: the message loop has already
// run TranslateMessage on this key-down, so asking again changes no dead-key state
// (and flag 4 tells systems that know it to keep the state as it is anyway).
std::int32_t typed_character(UINT virtual_key, UINT scan_code, const BYTE (&keys)[256]) {
    wchar_t text[8] = {};
    const int length = ToUnicode(virtual_key, scan_code, keys, text, 8, 4);
    if (length != 1) return no_character;
    if (text[0] >= 0xD800 && text[0] <= 0xDFFF) return no_character;
    return static_cast<std::int32_t>(text[0]);
}

}  // namespace

Win32KeyDown win32_key_down(WPARAM wparam, LPARAM lparam, bool active) {
    const auto virtual_key = static_cast<UINT>(wparam);
    const auto scan_code = static_cast<UINT>((lparam >> 16) & 0xFF);
    const bool extended = ((lparam >> 24) & 1) != 0;

    BYTE keys[256] = {};
    GetKeyboardState(keys);

    KeyDown key;
    key.scan_code = static_cast<int>(scan_code);
    key.extended = extended;
    key.shift = held(keys, VK_SHIFT);
    key.ctrl = held(keys, VK_CONTROL);
    key.alt = held(keys, VK_MENU);
    key.active = active;

    // MapVirtualKey sets the top bit for a dead key; such a key types nothing of its
    // own, and its character comes with the next key as a WM_CHAR.
    const UINT own = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_CHAR);
    const bool dead = (own & 0x80000000u) != 0;
    const UINT own_character = own & 0xFFFFu;
    key.own = own_character != 0 ? static_cast<std::int32_t>(own_character) : no_character;
    key.typed = dead ? no_character : typed_character(virtual_key, scan_code, keys);

    const KeyTranslation translation = translate_key_down(key);
    if (translation.full_screen_switch) return Win32KeyDown::full_screen_switch;
    if (translation.code != 0) {
        for (int i = repeat_count(lparam); i > 0; --i) hand_key(translation.code);
    }

    // The system's own handling of these would enter menu mode (F10, Alt) or send a
    // second close request (Alt+F4); the key queue has already seen them.
    if (virtual_key == VK_F10 || virtual_key == VK_MENU) return Win32KeyDown::kept_from_default;
    if (virtual_key == VK_F4 && key.alt) return Win32KeyDown::kept_from_default;
    return Win32KeyDown::passed_on;
}

void win32_character(WPARAM wparam, LPARAM lparam) {
    const auto unit = static_cast<wchar_t>(wparam & 0xFFFF);
    std::int32_t code_point = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        pending_high_surrogate = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (pending_high_surrogate == 0) return;
        code_point = 0x10000 + ((static_cast<std::int32_t>(pending_high_surrogate) - 0xD800) << 10) +
                     (static_cast<std::int32_t>(unit) - 0xDC00);
    }
    pending_high_surrogate = 0;
    const std::int32_t byte = cp437_from_unicode(code_point);
    for (int i = repeat_count(lparam); i > 0; --i) hand_key(byte);
}

}  // namespace orvane::screen
