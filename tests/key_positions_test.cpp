// Where a key sits on a PC keyboard, from its XKB name and from its evdev keycode:
// the two ways a Linux window system names a key.
#include <gtest/gtest.h>

#include "screen/key_positions.h"

#include <string_view>

using namespace orvane::screen;

namespace {

TEST(KeyPositions, XkbNamesGiveTheirScanCodes) {
    struct Case {
        std::string_view name;
        int scan_code;  // 0: no PC key
        bool extended;
    };
    const Case cases[] = {
        {"ESC", 1, false},   {"AE01", 2, false},  {"RTRN", 28, false}, {"AC12", 43, false},  // AC12: BKSL's alias
        {"LSGT", 86, false}, {"FK12", 88, false}, {"KPEN", 28, true},  {"KPDV", 53, true},  {"LMTA", 91, true},
        {"MENU", 93, true},  {"AE0", 0, false},   {"AE011", 0, false}, {"", 0, false},      {"XXXX", 0, false},
    };
    for (const Case& c : cases) {
        const KeyPosition* position = xkb_named_position(c.name);
        if (c.scan_code == 0) {
            EXPECT_EQ(position, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(position, nullptr) << c.name;
        EXPECT_EQ(position->scan_code, c.scan_code) << c.name;
        EXPECT_EQ(position->extended, c.extended) << c.name;
    }
}

TEST(KeyPositions, EvdevKeycodesGiveTheirScanCodes) {
    struct Case {
        int keycode;
        int scan_code;
        bool extended;
    };
    const Case cases[] = {
        {8, 0, false},    // Linux key code 0: none
        {9, 1, false},    // Escape
        {96, 88, false},  // F12, the last key that is its own scan code
        {97, 0, false},   // beyond the set-1 range and not a PC key
        {104, 28, true},  // keypad Enter
        {113, 75, true},  // Left
        {135, 93, true},  // Menu
        {300, 0, false},
    };
    for (const Case& c : cases) {
        const KeyPosition position = evdev_position(c.keycode);
        EXPECT_EQ(position.scan_code, c.scan_code) << c.keycode;
        EXPECT_EQ(position.extended, c.extended) << c.keycode;
    }
}

}  // namespace
