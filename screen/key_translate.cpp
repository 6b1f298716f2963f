// The key-down translation: the modifier column, then the grey key table for
// extended keys that type nothing, else the main key table, checked against what
// the key types so that characters made with Ctrl or AltGr keep no extended code.
#include "screen/key_translate.h"

#include "screen/key_tables.h"
#include "screen/screen.h"

namespace orvane::screen {

namespace {

enum class Column { plain, shift, ctrl, alt };

std::uint8_t code_in(const KeyCodeRow& row, Column column) {
    switch (column) {
    case Column::plain: return row.plain;
    case Column::shift: return row.shift;
    case Column::ctrl: return row.ctrl;
    case Column::alt: return row.alt;
    }
    return 0;
}

bool is_letter(std::int32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The main table's code counts only for the key's own character (or the other case
// of a letter): a layout that makes another character from the key with these
// modifiers has turned it into a different key.
bool typed_matches_own(std::int32_t typed, std::int32_t own) {
    if (typed == own) return true;
    return is_letter(own) && is_letter(typed) && (typed ^ 0x20) == own;
}

std::int32_t extended_key_code(std::uint8_t x) { return x == 0 ? 0 : extended_key(x); }

// The keypad's digit and point keys, by scan code.
bool is_keypad_digit_key(int scan_code) {
    return (scan_code >= 71 && scan_code <= 83) && scan_code != 74 && scan_code != 78;
}

// Shift with a keypad key while Num Lock is on: a PC keyboard releases Shift for
// the key, which then arrives as the cursor key it stands for with Num Lock off
// (Shift+8 is Up), typing nothing. Num Lock shows in the key's own character, its
// digit.
bool is_shifted_keypad_key(const KeyDown& key) {
    return !key.extended && key.shift && !key.ctrl && !key.alt && key.typed == no_character &&
           key.own != no_character && is_keypad_digit_key(key.scan_code);
}

// Ctrl with a grey key that types a printable character (keypad /): a PC layout has
// no control character for it and types nothing, so the grey key table answers;
// X and xkbcommon give the character itself (or ^_).
bool is_ctrl_grey_character_key(const KeyDown& key) {
    return key.extended && key.ctrl && !key.alt && key.own >= 0x20 && key.own != 0x7F;
}

}  // namespace

KeyTranslation translate_key_down(const KeyDown& key) {
    KeyTranslation result;
    if (key.alt && key.scan_code == 28 && key.active) {
        result.full_screen_switch = true;
        return result;
    }

    const Column column = key.alt ? Column::alt : key.ctrl ? Column::ctrl : key.shift ? Column::shift : Column::plain;
    const bool in_range = key.scan_code >= 1 && key.scan_code <= last_main_scan_code;
    if (!in_range) return result;
    const auto index = static_cast<std::size_t>(key.scan_code);

    if (is_ctrl_grey_character_key(key)) {
        result.code = extended_key_code(code_in(grey_key_index[index], column));
        result.drop_characters = true;
        return result;
    }
    if (is_shifted_keypad_key(key)) {
        result.code = extended_key_code(main_key_index[index].plain);
        return result;
    }
    if (key.typed == no_character && key.extended) {
        result.code = extended_key_code(code_in(grey_key_index[index], column));
        return result;
    }
    if (column == Column::plain && key.typed != no_character) return result;
    if (!typed_matches_own(key.typed, key.own)) return result;
    result.code = extended_key_code(code_in(main_key_index[index], column));
    return result;
}

}  // namespace orvane::screen
