// The screen saver through the whole program: while orvane runs on a private Xvfb
// and a private session bus, the X server's saver stays off and the fake desktop
// holds its inhibit; a close request gives both back, and so does SIGKILL.
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros (None, Bool, Status) that its headers use.
#include "tests/support/child_process.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <X11/extensions/scrnsaver.h>

namespace {

using namespace orvane::test;
using namespace std::chrono_literals;

class SaverProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.error();
        observer_ = server_.display();
        set_saver_timeout(observer_, 1);

        ASSERT_TRUE(bus_.start(dir_.path())) << "dbus-daemon did not start";
        ASSERT_TRUE(service_.start(bus_.address(), (dir_.path() / "calls.log").string(), "freedesktop"));

        // An hour between accesses: the drive is never touched while the test runs.
        drive_.write("Orvane.ini", "3600\r\n");
        ASSERT_TRUE(program_.start({ORVANE_BINARY}, server_.display_name(), drive_.path(),
                                   {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}}));
        window_ = wait_for_window(observer_, program_.pid());
        ASSERT_NE(window_, 0u) << "the program's window did not appear";
        ASSERT_TRUE(service_.wait_for("Inhibit", &inhibit_)) << "the desktop was not asked";
    }

    XServer server_{1024, 768};
    Display* observer_ = nullptr;
    TempFolder dir_;
    TempFolder drive_;
    PrivateSessionBus bus_;
    FakeService service_;
    ChildProcess program_;
    Window window_ = 0;
    LogLine inhibit_;
};

TEST_F(SaverProgram, BothSaversAreHeldWhileOpenAndGivenBackAtClose) {
    EXPECT_TRUE(saver_stays_off(observer_));
    EXPECT_EQ(inhibit_[2], "Orvane");
    EXPECT_FALSE(service_.wait_for("UnInhibit", nullptr, 0ms));

    send_close_request(observer_, window_);
    EXPECT_EQ(program_.wait_for_exit(10s), 0) << "the close request did not end it with 0";

    LogLine given_back;
    ASSERT_TRUE(service_.wait_for("UnInhibit", &given_back));
    EXPECT_EQ(given_back[1], inhibit_[1]);
    EXPECT_EQ(given_back[2], inhibit_[4]);
    EXPECT_TRUE(saver_comes_on(observer_));
}

// No clean-up runs on SIGKILL: the X server ends the suspend with the connection and
// the bus tells the desktop that the inhibiting connection is gone.
TEST_F(SaverProgram, KilledProgramLeavesNeitherSaverHeld) {
    EXPECT_TRUE(saver_stays_off(observer_));

    program_.kill_now();
    EXPECT_TRUE(saver_comes_on(observer_));
    LogLine gone;
    ASSERT_TRUE(service_.wait_for("Gone", &gone));
    EXPECT_EQ(gone[1], inhibit_[1]);
}

}  // namespace
