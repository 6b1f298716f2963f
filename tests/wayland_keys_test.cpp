// The key translation under sway (headless, run as an unprivileged user), with keys
// from a virtual keyboard of the test's own that uploads the standard pc105 keymap
// of each row's layout: to the key probe as a native Wayland client, and to the
// same probe on the X11 back-end through sway's XWayland, which takes its keymap
// from the compositor. Each row names keys by their XKB position names and lists
// the key strings the probe must poll; a sentinel key (keypad *, "2a" on every
// layout used here) closes each row, so a row that expects nothing proves that
// nothing came. One sway serves a whole suite.
#include <gtest/gtest.h>

#include "tests/support/key_probe.h"
#include "tests/support/sway_tree.h"
#include "tests/support/virtual_keyboard.h"
#include "tests/support/wayland_compositor.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace orvane::test;

namespace {

using namespace std::chrono_literals;

struct KeyRow {
    const char* name;
    const char* layout;
    const char* script;  // VirtualKeyboard steps
    std::vector<std::string> expected;
    // Mended in the translation both back-ends share together with the native
    // back-end's arrival: until then the X11 back-end still queues the old strings.
    bool mended_with_native_backend = false;
};

// Test names in ctest carry the printed parameter: keep it short.
void PrintTo(const KeyRow& c, std::ostream* os) { *os << c.name; }

constexpr const char* sentinel_key = "KPMU";
const std::string sentinel_line = "2a";

// One sway for the suite; each row runs a probe of its own and a keyboard of its
// row's layout.
class KeysUnderSway : public testing::TestWithParam<KeyRow> {
protected:
    static void start_sway(bool xwayland) {
        sway_ = std::make_unique<WaylandCompositor>();
        if (!sway_->start_sway({.xwayland = xwayland, .config_lines = {}})) skip_reason_ = sway_->error();
    }
    static void TearDownTestSuite() { sway_.reset(); }

    // The probe started with environment, its window focused by sway, and the
    // sentinel through: from then on every key reaches it.
    void run_row(const EnvChanges& environment) {
        const KeyRow& row = GetParam();
        if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
        KeyProbe probe;
        ASSERT_TRUE(probe.start(KEY_PROBE, "", environment)) << probe.error();
        const std::optional<SwayView> view =
            wait_for_view(*sway_, {.app_id = "", .pid = probe.pid()}, [](const SwayView& v) { return v.focused; });
        ASSERT_TRUE(view && view->focused) << "sway did not focus the probe's window";

        VirtualKeyboard keys(sway_->socket_path(), row.layout);
        ASSERT_TRUE(keys.ok()) << keys.error();
        // The first key of a new keyboard brings its keymap to the focused client
        // before the key itself. A window that sway has just focused may not take
        // keys yet (XWayland gives an X client the focus a moment later): the
        // sentinel is sent until one comes through, and any late ones are read off.
        bool through = false;
        for (int attempt = 0; attempt < 20 && !through; ++attempt) {
            ASSERT_TRUE(keys.run(sentinel_key)) << keys.error();
            through = probe.read_line(250ms) == sentinel_line;
        }
        ASSERT_TRUE(through) << "the sentinel did not reach the probe";
        for (std::string late; !(late = probe.read_line(150ms)).empty();) ASSERT_EQ(late, sentinel_line);

        ASSERT_TRUE(keys.run(row.script)) << keys.error();
        ASSERT_TRUE(keys.run(sentinel_key)) << keys.error();
        const std::optional<std::vector<std::string>> polled = probe.read_until(sentinel_line);
        ASSERT_TRUE(polled) << "the probe went quiet before the sentinel";
        EXPECT_EQ(*polled, row.expected);
    }

    static std::unique_ptr<WaylandCompositor> sway_;
    static std::string skip_reason_;
};

std::unique_ptr<WaylandCompositor> KeysUnderSway::sway_;
std::string KeysUnderSway::skip_reason_;

class KeysThroughXWayland : public KeysUnderSway {
protected:
    static void SetUpTestSuite() { start_sway(true); }
};

TEST_P(KeysThroughXWayland, ProbePollsExactlyTheseKeyStrings) {
#if !ORVANE_WAYLAND_BACKEND
    if (GetParam().mended_with_native_backend)
        GTEST_SKIP() << "this translation is mended together with the Wayland back-end, which this build lacks";
#endif
    EnvChanges environment = sway_ ? sway_->client_environment() : EnvChanges{};
    environment["WAYLAND_DISPLAY"] = std::nullopt;
    environment["ORVANE_WINDOW_SYSTEM"] = "x11";
    run_row(environment);
}

class KeysOnWayland : public KeysUnderSway {
protected:
    static void SetUpTestSuite() { start_sway(false); }
};

TEST_P(KeysOnWayland, ProbePollsExactlyTheseKeyStrings) {
#if !ORVANE_WAYLAND_BACKEND
    GTEST_SKIP() << "this build has no Wayland back-end (screen/wayland/)";
#endif
    EnvChanges environment = sway_ ? sway_->client_environment() : EnvChanges{};
    environment["ORVANE_WINDOW_SYSTEM"] = "wayland";
    run_row(environment);
}

// name, layout, key script, key strings polled (hex)
const KeyRow key_rows[] = {
    {"letter", "us", "AC01", {"61"}},
    {"shift_letter", "us", "+LFSH AC01 -LFSH", {"41"}},
    {"ctrl_c_control_character_only", "us", "+LCTL AB03 -LCTL", {"03"}},
    {"alt_a_code_only", "us", "+LALT AC01 -LALT", {"ff1e"}},
    {"shift_tab_code_then_tab", "us", "+LFSH TAB -LFSH", {"ff0f", "09"}},
    {"f1_f10_f12", "us", "FK01 FK10 FK12", {"ff3b", "ff44", "ff86"}},
    {"shift_ctrl_alt_f1", "us", "+LFSH FK01 -LFSH +LCTL FK01 -LCTL +LALT FK01 -LALT", {"ff54", "ff5e", "ff68"}},
    {"up_on_both_blocks_num_lock_off", "us", "UP KP8", {"ff48", "ff48"}},
    {"keypad_digit_num_lock_on", "us", "NMLK KP8 KPDL NMLK", {"38", "2e"}},
    {"shift_keypad_8_num_lock_on_is_up", "us", "NMLK +LFSH KP8 -LFSH NMLK", {"ff48"}},
    {"keypad_enter", "us", "KPEN", {"0d"}},
    {"ctrl_home_alt_home_grey", "us", "+LCTL HOME -LCTL +LALT HOME -LALT", {"ff77", "ff97"}},
    {"esc_enter_backspace", "us", "ESC RTRN BKSP", {"1b", "0d", "08"}},
    {"modifiers_and_caps_lock_alone", "us", "LFSH RTSH LCTL RCTL LALT CAPS CAPS", {}},
    {"caps_lock_letter", "us", "CAPS AC01 CAPS", {"41"}},
    {"alt_enter_nothing", "us", "+LALT RTRN -LALT", {}},
    {"alt_f4_one_close_request", "us", "+LALT FK04 -LALT", {"ff6b"}},
    {"german_layout_letters", "de", "AD06 AC10", {"7a", "94"}},
    {"german_altgr_q", "de", "+RALT AD01 -RALT", {"40"}},
    {"german_dead_acute_then_e", "de", "AE12 AD03", {"82"}},
    {"french_layout_letters", "fr", "AD01 AC01", {"61", "71"}},
    // The grey-key table's code for Ctrl + keypad /, and code page 437's section sign.
    {"ctrl_keypad_slash_grey_code", "us", "+LCTL KPDV -LCTL", {"ff95"}, true},
    {"german_shift_3_section_sign", "de", "+LFSH AE03 -LFSH", {"15"}, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, KeysThroughXWayland, testing::ValuesIn(key_rows),
                         [](const testing::TestParamInfo<KeyRow>& param_info) {
                             return std::string(param_info.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(Rows, KeysOnWayland, testing::ValuesIn(key_rows),
                         [](const testing::TestParamInfo<KeyRow>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
