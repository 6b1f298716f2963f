// The desktop's screen saver inhibited over the session bus: a private dbus-daemon
// and the fake service stand in for the desktop.
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros (None, Bool, Status) that its headers use.
#include "screen/posix/dbus_inhibit.h"
#include "screen/x11/screensaver.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace orvane::screen;

namespace {

using namespace orvane::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned long kWindow = 0x2a0000b;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class SaverBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_TRUE(bus_.start(dir_.path())) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    }

    void start_service(const std::string& mode) {
        ASSERT_TRUE(service_.start(bus_.address(), (dir_.path() / "calls.log").string(), mode))
            << "the service did not start";
    }

    bool logged(const std::string& kind) const {
        for (const LogLine& l : service_.lines())
            if (!l.empty() && l[0] == kind) return true;
        return false;
    }

    TempFolder dir_;
    PrivateSessionBus bus_;
    FakeService service_;
};

// Columns: the service's mode, the log line of the inhibit taken, the log line of
// the inhibit given back, the position of the cookie in the inhibit line.
struct ServiceCase {
    const char* mode;
    const char* inhibit;
    const char* uninhibit;
    std::size_t cookie_field;
};

// Names the case in test listings in place of its bytes.
void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.mode; }

class SaverBusService : public SaverBus, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(SaverBusService, InhibitLastsUntilReleaseAndIsTakenBackWithItsCookie) {
    const ServiceCase& c = GetParam();
    start_service(c.mode);

    DesktopInhibitHandle inhibit = inhibit_desktop_saver(kWindow);
    ASSERT_NE(inhibit, nullptr);
    LogLine taken;
    ASSERT_TRUE(service_.wait_for(c.inhibit, &taken, 0ms)) << "the answer came before the call";
    ASSERT_GT(taken.size(), c.cookie_field);
    const std::string sender = taken[1];
    if (std::string(c.inhibit) == "Inhibit") {
        EXPECT_EQ(taken[2], "Orvane");
        EXPECT_EQ(taken[3], "Keeping the drive awake");
    } else {
        EXPECT_EQ(taken[2], "orvane");
        EXPECT_EQ(taken[3], std::to_string(kWindow));
        EXPECT_EQ(taken[4], "Keeping the drive awake");
        EXPECT_EQ(taken[5], "8");
    }

    // The inhibit lives as long as its connection: it must still be open.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(logged("Gone"));
    EXPECT_FALSE(logged(c.uninhibit));

    inhibit.reset();
    LogLine given_back;
    ASSERT_TRUE(service_.wait_for(c.uninhibit, &given_back));
    ASSERT_EQ(given_back.size(), 3u);
    EXPECT_EQ(given_back[1], sender);
    EXPECT_EQ(given_back[2], taken[c.cookie_field]);
    LogLine gone;
    ASSERT_TRUE(service_.wait_for("Gone", &gone)) << "the connection was left open";
    EXPECT_EQ(gone[1], sender);
    // Taken back before the connection went, not ended by its going (a refusal
    // before the inhibit, where the service gives one, aside).
    std::vector<std::string> kinds;
    for (const LogLine& l : service_.lines())
        if (!l.empty() && (l[0] == c.inhibit || l[0] == c.uninhibit || l[0] == "Gone")) kinds.push_back(l[0]);
    EXPECT_EQ(kinds, (std::vector<std::string>{c.inhibit, c.uninhibit, "Gone"}));
}

INSTANTIATE_TEST_SUITE_P(Desktops, SaverBusService,
                         ::testing::Values(ServiceCase{"freedesktop", "Inhibit", "UnInhibit", 4},
                                           ServiceCase{"gnome", "GnomeInhibit", "GnomeUninhibit", 6},
                                           // The freedesktop name is there but refuses: GNOME's own way.
                                           ServiceCase{"freedesktop-error", "GnomeInhibit", "GnomeUninhibit", 6}),
                         [](const ::testing::TestParamInfo<ServiceCase>& p) {
                             std::string name = p.param.mode;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST_F(SaverBus, NobodyServingTheNamesGivesNoInhibit) { EXPECT_EQ(inhibit_desktop_saver(kWindow), nullptr); }

// A desktop that takes the call and never answers must not hold the window for the
// library's default 25 s.
TEST_F(SaverBus, ServiceThatNeverAnswersHoldsTheWindowOnlyBriefly) {
    start_service("silent");
    const auto start = Clock::now();
    DesktopInhibitHandle inhibit = inhibit_desktop_saver(kWindow);
    const double took = seconds_since(start);
    std::printf("inhibit against a silent service gave up after %.3f s\n", took);
    EXPECT_EQ(inhibit, nullptr);
    EXPECT_LT(took, 5.0);
    EXPECT_TRUE(service_.wait_for("IgnoredInhibit", nullptr, 0ms));
}

// Through the window's own entry points, with the X connection already gone at
// release, as after a lost display: the bus half is still taken back. The hold
// asks the bus from a thread of its own, so the inhibit comes a moment later.
TEST_F(SaverBus, HoldInhibitsAndReleaseWithoutDisplayStillTakesItBack) {
    start_service("freedesktop");
    XServer server(640, 480);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* display = XOpenDisplay(server.display_name().c_str());
    ASSERT_NE(display, nullptr);

    bool lost = false;
    ScreenSaverHoldHandle hold = hold_screen_saver(display, make_window(display), &lost);
    LogLine taken;
    ASSERT_TRUE(service_.wait_for("Inhibit", &taken));
    XCloseDisplay(display);
    lost = true;

    hold.reset();
    LogLine given_back;
    ASSERT_TRUE(service_.wait_for("UnInhibit", &given_back));
    EXPECT_EQ(given_back[2], taken[4]);
}

// A bus that takes the connection and never answers (a stopped dbus-daemon): the
// hold and its release return at once, and a release before the inhibit was ever
// made leaves nothing behind for the bus to answer later.
TEST_F(SaverBus, StoppedBusHoldsUpNeitherHoldNorRelease) {
    start_service("freedesktop");
    XServer server(640, 480);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* display = XOpenDisplay(server.display_name().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = make_window(display);

    bus_.stop();
    const auto start = Clock::now();
    ScreenSaverHoldHandle hold = hold_screen_saver(display, window);
    const double held_after = seconds_since(start);
    std::this_thread::sleep_for(300ms);
    const auto release_start = Clock::now();
    hold.reset();
    const double released_after = seconds_since(release_start);
    bus_.resume();
    EXPECT_LT(held_after, 0.5) << "the hold waited for the bus";
    EXPECT_LT(released_after, 0.5) << "the release waited for the bus";
    XCloseDisplay(display);
    // Once the bus answers again, the late inhibit is dropped with its connection.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(logged("Inhibit") && !logged("UnInhibit") && !logged("Gone"));
}

// Columns: what DBUS_SESSION_BUS_ADDRESS holds (nullptr: unset). None of them may
// start a bus (autolaunch) or make the window wait.
struct NoBusCase {
    const char* name;
    const char* address;
};

void PrintTo(const NoBusCase& c, std::ostream* os) { *os << c.name; }

class SaverNoBus : public ::testing::TestWithParam<NoBusCase> {};

TEST_P(SaverNoBus, SkipsAtOnce) {
    const NoBusCase& c = GetParam();
    if (c.address == nullptr)
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
    const auto start = Clock::now();
    DesktopInhibitHandle inhibit = inhibit_desktop_saver(kWindow);
    const double took = seconds_since(start);
    std::printf("%s: skipped after %.6f s\n", c.name, took);
    EXPECT_EQ(inhibit, nullptr);
    EXPECT_LT(took, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Addresses, SaverNoBus,
                         ::testing::Values(NoBusCase{"unset", nullptr}, NoBusCase{"empty", ""},
                                           NoBusCase{"autolaunch", "autolaunch:"},
                                           NoBusCase{"no_socket", "unix:path=/nonexistent/orvane-test-bus"},
                                           NoBusCase{"malformed", "not an address"}),
                         [](const ::testing::TestParamInfo<NoBusCase>& p) { return std::string(p.param.name); });

}  // namespace
