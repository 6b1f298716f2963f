// The key-down translation and the code page 437 conversion as tables of cases,
// with no X server: what a key position, its modifiers and its characters give.
#include <gtest/gtest.h>

#include "screen/cp437.h"
#include "screen/key_translate.h"
#include "screen/screen.h"

#include <ostream>

using namespace orvane::screen;

namespace {

constexpr std::int32_t none = no_character;
constexpr std::int32_t ext(int x) { return x * 256 + 255; }

enum Mods { plain = 0, shift = 1, ctrl = 2, alt = 4 };

struct TranslateCase {
    const char* name;
    int scan_code;
    bool extended;
    int mods;
    std::int32_t typed;
    std::int32_t own;
    std::int32_t code;  // 0: none
    bool full_screen_switch = false;
    bool active = true;
};

// Test names in ctest carry the printed parameter: keep it short.
void PrintTo(const TranslateCase& c, std::ostream* os) { *os << c.name; }

class Translate : public ::testing::TestWithParam<TranslateCase> {};

TEST_P(Translate, GivesTheExpectedCode) {
    const TranslateCase& c = GetParam();
    KeyDown key;
    key.scan_code = c.scan_code;
    key.extended = c.extended;
    key.shift = (c.mods & shift) != 0;
    key.ctrl = (c.mods & ctrl) != 0;
    key.alt = (c.mods & alt) != 0;
    key.typed = c.typed;
    key.own = c.own;
    key.active = c.active;
    const KeyTranslation result = translate_key_down(key);
    EXPECT_EQ(result.full_screen_switch, c.full_screen_switch);
    EXPECT_EQ(result.code, c.code);
}

// name, scan code, extended, modifiers, typed, own, code, full-screen switch, active
const TranslateCase translate_cases[] = {
    {"letter", 30, false, plain, 'a', 'a', 0},
    {"shift_letter", 30, false, shift, 'A', 'a', 0},
    {"alt_letter", 30, false, alt, 'a', 'a', ext(30)},
    {"alt_shift_letter_other_case", 30, false, alt | shift, 'A', 'a', ext(30)},
    {"ctrl_letter_types_control_character", 46, false, ctrl, 3, 'c', 0},
    {"altgr_character_keeps_no_code", 16, false, ctrl | alt, '@', 'q', 0},
    {"alt_with_layout_character_of_another_key", 16, false, alt, '@', 'q', 0},
    {"tab", 15, false, plain, '\t', '\t', 0},
    {"shift_tab", 15, false, shift, '\t', '\t', ext(15)},
    {"ctrl_tab", 15, false, ctrl, '\t', '\t', ext(148)},
    {"ctrl_2_typing_nul", 3, false, ctrl, 0, '2', 0},
    {"ctrl_2_typing_nothing", 3, false, ctrl, none, '2', 0},
    {"alt_2", 3, false, alt, '2', '2', ext(121)},
    {"alt_esc", 1, false, alt, 27, 27, ext(1)},
    {"esc", 1, false, plain, 27, 27, 0},
    {"alt_backspace", 14, false, alt, 8, 8, ext(224)},
    {"f1", 59, false, plain, none, none, ext(59)},
    {"shift_f1", 59, false, shift, none, none, ext(84)},
    {"ctrl_f1", 59, false, ctrl, none, none, ext(94)},
    {"alt_f1", 59, false, alt, none, none, ext(104)},
    {"alt_beats_ctrl_and_shift", 59, false, alt | ctrl | shift, none, none, ext(104)},
    {"ctrl_beats_shift", 59, false, ctrl | shift, none, none, ext(94)},
    {"f10", 68, false, plain, none, none, ext(68)},
    {"f12", 88, false, plain, none, none, ext(134)},
    {"alt_f12", 88, false, alt, none, none, ext(140)},
    {"alt_f4_is_the_close_request", 62, false, alt, none, none, close_request},
    {"grey_up", 72, true, plain, none, none, ext(72)},
    {"shift_grey_up", 72, true, shift, none, none, ext(72)},
    {"keypad_up_num_lock_off", 72, false, plain, none, none, ext(72)},
    {"shift_keypad_up_keeps_no_code", 72, false, shift, none, none, 0},
    {"keypad_8_num_lock_on", 72, false, plain, '8', '8', 0},
    {"shift_keypad_8_num_lock_on_is_up", 72, false, shift, none, '8', ext(72)},
    {"shift_keypad_5_num_lock_on", 76, false, shift, none, '5', ext(76)},
    {"shift_keypad_point_num_lock_on_is_delete", 83, false, shift, none, '.', ext(83)},
    {"shift_keypad_0_num_lock_on_is_insert", 82, false, shift, none, '0', ext(82)},
    {"ctrl_shift_keypad_8_num_lock_on_keeps_no_code", 72, false, ctrl | shift, none, '8', 0},
    {"shift_keypad_minus_has_no_code", 74, false, shift, '-', '-', 0},
    {"alt_keypad_5", 76, false, alt, none, none, ext(76)},
    {"ctrl_grey_home", 71, true, ctrl, none, none, ext(119)},
    {"alt_grey_home", 71, true, alt, none, none, ext(151)},
    {"alt_keypad_home_has_no_code", 71, false, alt, none, none, 0},
    {"grey_delete", 83, true, plain, none, none, ext(83)},
    {"ctrl_grey_delete", 83, true, ctrl, none, none, ext(147)},
    {"keypad_divide_typing_slash", 53, true, plain, '/', '/', 0},
    {"alt_keypad_divide_typing_slash_uses_main_table", 53, true, alt, '/', '/', ext(53)},
    {"ctrl_keypad_divide_typing_nothing", 53, true, ctrl, none, none, ext(149)},
    {"ctrl_keypad_divide_typing_slash", 53, true, ctrl, '/', '/', ext(149)},
    {"ctrl_keypad_divide_typing_unit_separator", 53, true, ctrl, 0x1F, '/', ext(149)},
    {"ctrl_shift_keypad_divide", 53, true, ctrl | shift, '/', '/', ext(149)},
    {"ctrl_keypad_enter_has_no_code", 28, true, ctrl, '\r', '\r', 0},
    {"enter", 28, false, plain, '\r', '\r', 0},
    {"alt_enter_switches", 28, false, alt, '\r', '\r', 0, true},
    {"alt_keypad_enter_switches", 28, true, alt, none, none, 0, true},
    {"alt_enter_while_inactive", 28, false, alt, '\r', '\r', ext(28), false, false},
    {"right_ctrl_alone", 29, true, ctrl, none, none, 0},
    {"left_shift_alone", 42, false, shift, none, none, 0},
    {"alt_alone", 56, false, alt, none, none, 0},
    {"caps_lock", 58, false, plain, none, none, 0},
    {"alt_space", 57, false, alt, ' ', ' ', 0},
    {"alt_backslash", 43, false, alt, '\\', '\\', 0},
    {"logo_key", 91, true, plain, none, none, 0},
    {"no_scan_code", 0, false, alt, none, none, 0},
    {"scan_code_past_the_table", 89, false, alt, none, none, 0},
    {"negative_scan_code", -3, true, plain, none, none, 0},
};

// A PC keyboard types no character for Ctrl with keypad /, where X and xkbcommon
// type '/' (or ^_): its character event goes, and only there.
TEST(Translate, DropsTheCharacterOfCtrlKeypadDivideOnly) {
    KeyDown key;
    key.scan_code = 53;
    key.extended = true;
    key.own = '/';
    key.typed = '/';
    key.ctrl = true;
    EXPECT_TRUE(translate_key_down(key).drop_characters);
    key.alt = true;  // Alt with Ctrl: AltGr's characters stay
    EXPECT_FALSE(translate_key_down(key).drop_characters);
    key.alt = false;
    key.ctrl = false;
    EXPECT_FALSE(translate_key_down(key).drop_characters);
    key.shift = true;
    EXPECT_FALSE(translate_key_down(key).drop_characters);
    // The main block's slash key with Ctrl keeps its character.
    key = KeyDown{};
    key.scan_code = 53;
    key.ctrl = true;
    key.own = '/';
    key.typed = '/';
    EXPECT_FALSE(translate_key_down(key).drop_characters);
    EXPECT_EQ(translate_key_down(key).code, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Translate, ::testing::ValuesIn(translate_cases),
                         [](const ::testing::TestParamInfo<TranslateCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(Cp437, ConvertsWhatItHasAndGivesAQuestionMarkForTheRest) {
    struct Case {
        std::int32_t code_point;
        int byte;
    };
    const Case cases[] = {
        {0, 0},
        {'\r', '\r'},
        {'A', 'A'},
        {0x7F, 0x7F},
        {0xC7, 0x80},
        {0xE9, 0x82},
        {0xEA, 0x88},
        {0xDF, 0xE1},
        {0xA0, 0xFF},
        {0x3C0, 0xE3},
        {0x2591, 0xB0},
        {0x25A0, 0xFE},
        {0x20A7, 0x9E},
        {0xB0, 0xF8},
        {0x80, '?'},
        {0xC0, '?'},
        {0x20AC, '?'},
        {0x444, '?'},
        {0x3BB, '?'},
        {0x1F600, '?'},
        {-1, '?'},
        {0xFFFD, '?'},
        // The glyphs of the control bytes: § and ¶ that German and other layouts type,
        // the arrows and the bullet of others.
        {0xA7, 21},
        {0xB6, 20},
        {0x263A, 1},
        {0x2022, 7},
        {0x2192, 26},
        {0x2190, 27},
        {0x25BC, 31},
        {0x2302, 0x7F},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp437_from_unicode(c.code_point), c.byte) << std::hex << c.code_point;
    }
}

}  // namespace
