// The key translation against a real X server: a private Xvfb, the key probe with
// its window focused, and real key events through XTEST. Each row names keys by
// their XKB position names and lists the key strings the probe must poll for them;
// a sentinel key (keypad *, "2a" on every layout used here) closes each row, so a
// row that expects nothing proves that nothing came.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include "tests/support/key_driver.h"
#include "tests/support/key_probe.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_server.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>
#include <X11/XKBlib.h>

using namespace orvane::test;

namespace {

struct KeyRow {
    const char* name;
    const char* keymap;  // setxkbmap arguments applied once the probe runs; "" keeps us
    const char* script;  // KeyDriver steps
    std::vector<std::string> expected;
};

// Test names in ctest carry the printed parameter: keep it short.
void PrintTo(const KeyRow& c, std::ostream* os) { *os << c.name; }

constexpr const char* sentinel_key = "KPMU";
const std::string sentinel_line = "2a";

class KeyX11 : public ::testing::TestWithParam<KeyRow> {};

TEST_P(KeyX11, ProbePollsExactlyTheseKeyStrings) {
    const KeyRow& row = GetParam();
    XServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    KeyProbe probe;
    ASSERT_TRUE(probe.start(KEY_PROBE, server.display_name())) << probe.error();
    ASSERT_TRUE(probe.focus(server.display())) << probe.error();

    // The sentinel alone first: the window has the focus and reads keys.
    ASSERT_TRUE(KeyDriver(server.display()).run(sentinel_key));
    ASSERT_EQ(probe.read_line(), sentinel_line);

    // A new keymap reaches the probe as a mapping change before the keys below.
    if (row.keymap[0] != '\0') {
        ASSERT_TRUE(set_keymap(server.display_name(), row.keymap));
    }
    KeyDriver keys(server.display());
    ASSERT_TRUE(keys.run(row.script)) << keys.error();
    ASSERT_TRUE(keys.run(sentinel_key)) << keys.error();

    const std::optional<std::vector<std::string>> polled = probe.read_until(sentinel_line);
    ASSERT_TRUE(polled) << "the probe went quiet before the sentinel";
    EXPECT_EQ(*polled, row.expected);
}

// name, setxkbmap arguments, key script, key strings polled (hex)
const KeyRow key_rows[] = {
    {"letter", "", "AC01", {"61"}},
    {"shift_letter", "", "+LFSH AC01 -LFSH", {"41"}},
    {"ctrl_c_control_character_only", "", "+LCTL AB03 -LCTL", {"03"}},
    {"alt_a_code_only", "", "+LALT AC01 -LALT", {"ff1e"}},
    {"shift_tab_code_then_tab", "", "+LFSH TAB -LFSH", {"ff0f", "09"}},
    {"tab", "", "TAB", {"09"}},
    {"f1_f10_f12", "", "FK01 FK10 FK12", {"ff3b", "ff44", "ff86"}},
    {"shift_ctrl_alt_f1", "", "+LFSH FK01 -LFSH +LCTL FK01 -LCTL +LALT FK01 -LALT", {"ff54", "ff5e", "ff68"}},
    {"up_on_both_blocks_num_lock_off", "", "UP KP8", {"ff48", "ff48"}},
    {"keypad_digit_num_lock_on", "", "NMLK KP8 KPDL NMLK", {"38", "2e"}},
    {"shift_keypad_8_num_lock_on_is_up", "", "NMLK +LFSH KP8 -LFSH NMLK", {"ff48"}},
    {"alt_keypad_enter_nothing", "", "+LALT KPEN -LALT", {}},
    {"keypad_enter", "", "KPEN", {"0d"}},
    {"delete_both_blocks", "", "DELE KPDL", {"ff53", "ff53"}},
    {"ctrl_home_alt_home_grey", "", "+LCTL HOME -LCTL +LALT HOME -LALT", {"ff77", "ff97"}},
    {"esc_enter_backspace", "", "ESC RTRN BKSP", {"1b", "0d", "08"}},
    {"ctrl_2_nul_reads_back_empty", "", "+LCTL AE02 -LCTL", {}},
    {"modifiers_and_caps_lock_alone", "", "LFSH RTSH LCTL RCTL LALT CAPS CAPS", {}},
    {"caps_lock_letter", "", "CAPS AC01 CAPS", {"41"}},
    {"alt_enter_nothing", "", "+LALT RTRN -LALT", {}},
    {"alt_f4_one_close_request", "", "+LALT FK04 -LALT", {"ff6b"}},
    {"alt_space_nothing", "", "+LALT SPCE -LALT", {}},
    {"german_layout_letters", "-layout de", "AD06 AC10", {"7a", "94"}},
    {"german_altgr_q", "-layout de", "+RALT AD01 -RALT", {"40"}},
    {"german_dead_acute_then_e", "-layout de", "AE12 AD03", {"82"}},
    {"russian_letter", "-layout ru", "AC01", {"3f"}},
    // Keycodes of another numbering: the positions still come from the key names.
    {"xfree86_keycodes",
     "-keycodes xfree86 -layout us",
     "FK01 UP KPEN +LCTL HOME -LCTL +LALT AC01 -LALT",
     {"ff3b", "ff48", "0d", "ff77", "ff1e"}},
    {"russian_alt_letter_by_position", "-layout ru", "+LALT AC01 -LALT", {"ff1e"}},
    {"ctrl_keypad_divide_grey_code_only", "", "+LCTL KPDV -LCTL", {"ff95"}},
    {"german_section_and_pilcrow", "-layout de", "+LFSH AE03 -LFSH +RALT AD04 -RALT", {"15", "14"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, KeyX11, ::testing::ValuesIn(key_rows),
                         [](const ::testing::TestParamInfo<KeyRow>& param_info) {
                             return std::string(param_info.param.name);
                         });

// A session with no locale configured and an input method named that is not running:
// dead keys still compose and every letter of another script still arrives.
TEST(KeyX11Environment, DeadKeysAndOtherScriptsWorkInTheCLocaleWithAMissingInputMethod) {
    XServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    KeyProbe probe;
    ASSERT_TRUE(probe.start(KEY_PROBE, server.display_name(),
                            {{"LC_ALL", "C"}, {"LANG", "C"}, {"XMODIFIERS", "@im=not-running"}}))
        << probe.error();
    ASSERT_TRUE(probe.focus(server.display())) << probe.error();
    ASSERT_TRUE(set_keymap(server.display_name(), "-layout de"));
    ASSERT_TRUE(KeyDriver(server.display()).run("AE12 AD03 AC10"));
    EXPECT_EQ(probe.read_line(), "82");
    EXPECT_EQ(probe.read_line(), "94");
    ASSERT_TRUE(set_keymap(server.display_name(), "-layout gr"));
    ASSERT_TRUE(KeyDriver(server.display()).run("AC01"));
    EXPECT_EQ(probe.read_line(), "e0");  // Greek alpha has a code page 437 glyph
}

// Keys that start a compose sequence, pressed once the window has read a plain key
// (by then the input method has learnt which keys those are, and waits for the first
// of them): each composes as at the start. The own compose file starts a sequence
// with a key that is neither a dead key nor Compose.
struct ComposeRow {
    const char* name;
    const char* keymap;        // setxkbmap arguments, applied before the probe starts
    const char* compose_file;  // the user's compose file, "" for the locale's own
    const char* script;
    std::vector<std::string> expected;
};

void PrintTo(const ComposeRow& c, std::ostream* os) { *os << c.name; }

class KeyX11Compose : public ::testing::TestWithParam<ComposeRow> {};

TEST_P(KeyX11Compose, SequenceStartedLongAfterTheStartComposes) {
    const ComposeRow& row = GetParam();
    XServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_TRUE(set_keymap(server.display_name(), row.keymap));
    TempFolder folder;
    EnvChanges environment = {{"LC_ALL", "C.UTF-8"}, {"XMODIFIERS", std::nullopt}};
    if (row.compose_file[0] != '\0') {
        folder.write("Compose", row.compose_file);
        environment["XCOMPOSEFILE"] = (folder.path() / "Compose").string();
    }
    KeyProbe probe;
    ASSERT_TRUE(probe.start(KEY_PROBE, server.display_name(), environment)) << probe.error();
    ASSERT_TRUE(probe.focus(server.display())) << probe.error();
    KeyDriver keys(server.display());
    ASSERT_TRUE(keys.run(sentinel_key)) << keys.error();
    ASSERT_EQ(probe.read_line(), sentinel_line);

    ASSERT_TRUE(keys.run(row.script)) << keys.error();
    ASSERT_TRUE(keys.run(sentinel_key)) << keys.error();
    const std::optional<std::vector<std::string>> polled = probe.read_until(sentinel_line);
    ASSERT_TRUE(polled) << "the probe went quiet before the sentinel";
    EXPECT_EQ(*polled, row.expected);
}

// name, setxkbmap arguments, compose file, key script, key strings polled (hex)
const ComposeRow compose_rows[] = {
    {"german_dead_acute_then_e", "-layout de", "", "AE12 AD03 AD03", {"82", "65"}},
    {"compose_apostrophe_e", "-layout us -option compose:ralt", "", "RALT AC11 AD03 AD03", {"82", "65"}},
    {"own_file_backslash_e", "-layout us", "<backslash> <e> : \"\xc3\xa9\"\n", "BKSL AD03 AD03", {"82", "65"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, KeyX11Compose, ::testing::ValuesIn(compose_rows),
                         [](const ::testing::TestParamInfo<ComposeRow>& param_info) {
                             return std::string(param_info.param.name);
                         });

// A key held down past the server's repeat delay: every repeated KeyPress is one
// key-down, so the letter arrives several times and nothing else does.
TEST(KeyX11Repeat, EachAutoRepeatIsOneKeyDown) {
    XServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    KeyProbe probe;
    ASSERT_TRUE(probe.start(KEY_PROBE, server.display_name())) << probe.error();
    ASSERT_TRUE(probe.focus(server.display())) << probe.error();
    ASSERT_TRUE(XkbSetAutoRepeatRate(server.display(), XkbUseCoreKbd, 60, 20));
    KeyDriver keys(server.display());
    ASSERT_TRUE(keys.run("+AC01")) << keys.error();
    ASSERT_EQ(probe.read_line(), "61");
    ASSERT_EQ(probe.read_line(), "61");  // the first repeat
    ASSERT_TRUE(keys.run("-AC01")) << keys.error();
    ASSERT_TRUE(keys.run(sentinel_key)) << keys.error();
    for (;;) {
        const std::string line = probe.read_line();
        if (line == sentinel_line) break;
        ASSERT_EQ(line, "61");
    }
}

}  // namespace
