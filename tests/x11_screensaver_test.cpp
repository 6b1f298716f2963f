// The X server's own screen saver held off by hold_screen_saver, seen from another
// client of a private Xvfb whose saver timeout the test sets to one second.
#include <gtest/gtest.h>

#include <unistd.h>
// After GoogleTest: Xlib defines macros (None, Bool, Status) that its headers use.
#include "screen/x11/screensaver.h"
#include "tests/support/child_process.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <X11/extensions/scrnsaver.h>

using namespace orvane::screen;

namespace {

using namespace orvane::test;
using namespace std::chrono_literals;

class SaverX11 : public ::testing::Test {
protected:
    void SetUp() override {
        // The desktop half must stay off the session bus of whoever runs the tests.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(server_.ok()) << server_.error();
        observer_ = server_.display();
        int event_base = 0;
        int error_base = 0;
        ASSERT_TRUE(XScreenSaverQueryExtension(observer_, &event_base, &error_base));
        set_saver_timeout(observer_, 1);
    }

    Display* open_holder() { return XOpenDisplay(server_.display_name().c_str()); }

    XServer server_{640, 480};
    Display* observer_ = nullptr;
};

TEST_F(SaverX11, SaverStaysOffWhileHeldAndWorksAgainAfterRelease) {
    Display* holder = open_holder();
    ASSERT_NE(holder, nullptr);
    ScreenSaverHoldHandle hold = hold_screen_saver(holder, make_window(holder));
    XSync(holder, False);

    EXPECT_TRUE(saver_stays_off(observer_));

    hold.reset();
    XSync(holder, False);
    EXPECT_TRUE(saver_comes_on(observer_));
    XCloseDisplay(holder);
}

TEST_F(SaverX11, HoldWakesASaverThatIsAlreadyOn) {
    XForceScreenSaver(observer_, ScreenSaverActive);
    XSync(observer_, False);
    ASSERT_EQ(saver_state(observer_), ScreenSaverOn);

    Display* holder = open_holder();
    ASSERT_NE(holder, nullptr);
    ScreenSaverHoldHandle hold = hold_screen_saver(holder, make_window(holder));
    XSync(holder, False);
    EXPECT_EQ(saver_state(observer_), ScreenSaverOff);

    hold.reset();
    XCloseDisplay(holder);
}

// SIGKILL runs no clean-up: the server must give the saver back by itself when the
// holder's connection goes, and nothing the hold did may outlive it.
TEST_F(SaverX11, SaverWorksAgainAfterTheHolderIsKilled) {
    ChildProcess holder;
    ASSERT_TRUE(holder.start_forked([&] {
        Display* display = open_holder();
        if (display == nullptr) return 1;
        const ScreenSaverHoldHandle hold = hold_screen_saver(display, make_window(display));
        XSync(display, False);
        std::printf("held\n");
        std::fflush(stdout);
        for (;;) pause();
    }));
    ASSERT_EQ(holder.read_line(), "held") << "the child did not hold the saver";

    EXPECT_TRUE(saver_stays_off(observer_));

    holder.kill_now();
    EXPECT_TRUE(saver_comes_on(observer_));
}

// Once the connection is lost the server has undone the suspend itself, and the
// release must not touch X.
TEST_F(SaverX11, ReleaseWithoutTheConnectionLeavesTheSaverWorking) {
    Display* holder = open_holder();
    ASSERT_NE(holder, nullptr);
    bool lost = false;
    ScreenSaverHoldHandle hold = hold_screen_saver(holder, make_window(holder), &lost);
    XSync(holder, False);
    XCloseDisplay(holder);
    lost = true;

    hold.reset();
    EXPECT_TRUE(saver_comes_on(observer_));
}

// A server without the extension: the hold goes on without it, and says nothing.
TEST(SaverX11NoExtension, HoldAndReleaseAreQuietWithoutTheExtension) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    XServer server(640, 480, {"-extension", "MIT-SCREEN-SAVER"});
    ASSERT_TRUE(server.ok()) << server.error();
    Display* holder = XOpenDisplay(server.display_name().c_str());
    ASSERT_NE(holder, nullptr);
    testing::internal::CaptureStderr();
    ScreenSaverHoldHandle hold = hold_screen_saver(holder, make_window(holder));
    XSync(holder, False);
    hold.reset();
    XSync(holder, False);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    XCloseDisplay(holder);
}

}  // namespace
