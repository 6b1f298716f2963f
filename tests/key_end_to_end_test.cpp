// The built program on a private Xvfb: every way of ending it (a key, the close
// request, the window manager's close, a termination signal) ends it with exit code
// 0 and its window gone, and the keys that queue nothing leave it running.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include "tests/support/child_process.h"
#include "tests/support/key_driver.h"
#include "tests/support/key_probe.h"
#include "tests/support/process_inspection.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <X11/extensions/XTest.h>

using namespace orvane::test;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Orvane in a directory of its own on a private Xvfb, its window found and focused.
class Orvane : public ::testing::Test {
protected:
    void start(const std::string& interval = "3600", bool with_window_manager = false) {
        ASSERT_TRUE(server_.ok()) << server_.error();
        display_ = server_.display();
        if (with_window_manager) {
            ASSERT_TRUE(window_manager_.start({"openbox", "--sm-disable"}, server_.display_name()));
            ASSERT_TRUE(wait_for_window_manager(display_)) << "openbox did not start";
        }
        ASSERT_FALSE(dir_.path().empty());
        dir_.write("Orvane.ini", interval + "\r\n");
        ASSERT_TRUE(program_.start({ORVANE}, server_.display_name(), dir_.path()));
        pid_ = program_.pid();
        window_ = wait_for_window(display_, program_.pid());
        ASSERT_NE(window_, 0u) << "no window of orvane";
        ASSERT_TRUE(focus_window(display_, window_));
    }

    // Exit code 0 through the normal end, with the window destroyed by then.
    void expect_clean_end() {
        ASSERT_EQ(program_.wait_for_exit(5s), 0);
        EXPECT_EQ(find_window(display_, pid_), 0u);
    }

    void expect_running() {
        EXPECT_FALSE(wait_for([&] { return !program_.running(); }, 300ms)) << "orvane ended";
    }

    XServer server_;
    ChildProcess window_manager_;
    ChildProcess program_;
    TempFolder dir_;
    Display* display_ = nullptr;
    Window window_ = 0;
    pid_t pid_ = 0;
};

struct EndingKey {
    const char* name;
    const char* script;
};

// Test names in ctest carry the printed parameter: keep it short.
void PrintTo(const EndingKey& c, std::ostream* os) { *os << c.name; }

class OrvaneEndingKey : public Orvane, public ::testing::WithParamInterface<EndingKey> {};

TEST_P(OrvaneEndingKey, EndsWithExitCodeZeroAndNoWindow) {
    ASSERT_NO_FATAL_FAILURE(start());
    KeyDriver keys(display_);
    ASSERT_TRUE(keys.run(GetParam().script)) << keys.error();
    expect_clean_end();
}

// name, key script
const EndingKey ending_keys[] = {
    {"letter", "AC01"},
    {"escape", "ESC"},
    {"f10", "FK10"},
    {"grey_up", "UP"},
    {"shift_tab", "+LFSH TAB -LFSH"},
    {"alt_letter", "+LALT AC01 -LALT"},
    {"alt_f4", "+LALT FK04 -LALT"},
    {"space", "SPCE"},
};

INSTANTIATE_TEST_SUITE_P(Keys, OrvaneEndingKey, ::testing::ValuesIn(ending_keys),
                         [](const ::testing::TestParamInfo<EndingKey>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST_F(Orvane, ModifiersAClickAndAltEnterLeaveItRunningUntilAKey) {
    ASSERT_NO_FATAL_FAILURE(start());
    KeyDriver keys(display_);
    for (const char* script : {"LFSH", "RTSH", "LCTL", "RCTL", "LALT"}) {
        ASSERT_TRUE(keys.run(script)) << keys.error();
        expect_running();
    }
    XWarpPointer(display_, None, window_, 0, 0, 0, 0, 20, 20);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
    expect_running();
    ASSERT_TRUE(keys.run("+LALT RTRN -LALT")) << keys.error();
    expect_running();
    // Alt+Enter may have made a new window for full screen and back: find it again.
    window_ = wait_for_window(display_, pid_);
    ASSERT_NE(window_, 0u);
    ASSERT_TRUE(focus_window(display_, window_));
    ASSERT_TRUE(keys.run("AC01")) << keys.error();
    expect_clean_end();
}

// Under a window manager the window opens without the focus, which stays with
// the window the user was typing in (a terminal, a file manager): a key typed
// there leaves the program running. A click on its window gives it the keys.
TEST_F(Orvane, OpensWithoutTakingTheFocusAndAClickGivesItTheKeys) {
    ASSERT_TRUE(server_.ok()) << server_.error();
    display_ = server_.display();
    ASSERT_TRUE(window_manager_.start({"openbox", "--sm-disable"}, server_.display_name()));
    ASSERT_TRUE(wait_for_window_manager(display_)) << "openbox did not start";
    const Window typed_in = make_window(display_);
    ASSERT_TRUE(focus_window(display_, typed_in));
    const auto focus_owner = [&] {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display_, &focused, &revert);
        return focused;
    };

    dir_.write("Orvane.ini", "3600\r\n");
    ASSERT_TRUE(program_.start({ORVANE}, server_.display_name(), dir_.path()));
    pid_ = program_.pid();
    window_ = wait_for_window(display_, pid_);
    ASSERT_NE(window_, 0u) << "no window of orvane";
    ASSERT_TRUE(wait_for([&] { return viewable(display_, window_); }, 5s)) << "not mapped";
    EXPECT_FALSE(wait_for([&] { return focus_owner() != typed_in; }, 500ms)) << "the focus moved at the map";
    KeyDriver keys(display_);
    ASSERT_TRUE(keys.run("AC01")) << keys.error();
    expect_running();

    XWarpPointer(display_, None, window_, 0, 0, 0, 0, 20, 20);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
    ASSERT_TRUE(wait_for([&] { return focus_owner() == window_; }, 5s)) << "a click did not give it the focus";
    ASSERT_TRUE(keys.run("AC01")) << keys.error();
    expect_clean_end();
}

TEST_F(Orvane, CloseRequestEndsIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    send_close_request(display_, window_);
    expect_clean_end();
}

TEST_F(Orvane, WindowManagersCloseEndsIt) {
    ASSERT_NO_FATAL_FAILURE(start("3600", true));
    ask_window_manager_to_close(display_, window_);
    expect_clean_end();
}

TEST_F(Orvane, AltF4UnderAWindowManagerEndsIt) {
    ASSERT_NO_FATAL_FAILURE(start("3600", true));
    KeyDriver keys(display_);
    ASSERT_TRUE(keys.run("+LALT FK04 -LALT")) << keys.error();
    expect_clean_end();
}

class OrvaneSignal : public Orvane, public ::testing::WithParamInterface<int> {};

TEST_P(OrvaneSignal, EndsItThroughItsNormalEnd) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The handlers are installed at the first pause of the main loop.
    ASSERT_TRUE(wait_for([&] { return catches_signal(pid_, GetParam()); }, 5s));
    ASSERT_EQ(kill(pid_, GetParam()), 0);
    expect_clean_end();
}

INSTANTIATE_TEST_SUITE_P(Signals, OrvaneSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param_info) {
                             return std::string(sigabbrev_np(param_info.param));
                         });

// With an interval of -1 every pass is an access: a key pressed meanwhile ends the
// program only after the access under way, so every keep-awake file is whole.
TEST_F(Orvane, KeyDuringAnAccessEndsItAfterTheFileIsWhole) {
    ASSERT_NO_FATAL_FAILURE(start("-1"));
    ASSERT_TRUE(wait_for([&] { return fs::exists(fs::path(dir_.path()) / "OrvaneF2.txt"); }, 5s));
    KeyDriver keys(display_);
    ASSERT_TRUE(keys.run("AC01")) << keys.error();
    expect_clean_end();
    for (const char* name : {"OrvaneF1.txt", "OrvaneF2.txt", "OrvaneF3.txt"}) {
        const fs::path file = fs::path(dir_.path()) / name;
        if (!fs::exists(file)) continue;
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 65'538u) << name;
        EXPECT_EQ(bytes.substr(65'536), "\r\n") << name;
        EXPECT_EQ(bytes.find_first_not_of("BCDEFGHIJKLMNOPQRSTUVWXYZ["), 65'536u) << name;
    }
}

}  // namespace
