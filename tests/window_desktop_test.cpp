// The built program's window on the desktops users have: a HiDPI scale from the
// desktop's settings, full screen with and without a window manager (openbox), the
// drawing area centred with the frame counted, black wherever the picture does not
// reach, each on a private Xvfb; and the whole round under a Wayland compositor
// (sway, headless) through XWayland.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include "tests/support/child_process.h"
#include "tests/support/key_driver.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/wayland_compositor.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <X11/Xatom.h>

using namespace orvane::test;

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t banner_orange = 0xF39B6D;  // the banner's first letter
// The banner's last character, the full stop in column 23: each drawing step shows
// at once, so the banner is whole only once this is there.
constexpr std::uint32_t banner_end = 0x00C5FF;

bool lit_in(const std::vector<std::uint32_t>& pixels, std::uint32_t colour) {
    return std::find(pixels.begin(), pixels.end(), colour) != pixels.end();
}

bool all_black(const std::vector<std::uint32_t>& pixels) {
    return std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p == 0; });
}

// Sets the root window's RESOURCE_MANAGER, as xrdb does, before a program connects.
void set_resources(Display* display, const std::string& resources) {
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(display, False);
}

bool full_screen_state(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool full = false;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        full = std::count(atoms, atoms + count, XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False)) > 0;
    }
    if (data != nullptr) XFree(data);
    return full;
}

// The window manager's _NET_FRAME_EXTENTS of window: left, right, top, bottom;
// empty when it has set none.
std::vector<long> frame_extents(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> extents;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32 && count == 4) {
        const auto* items = reinterpret_cast<const long*>(data);
        extents.assign(items, items + 4);
    }
    if (data != nullptr) XFree(data);
    return extents;
}

// Orvane in a folder of its own, by default an hour between accesses so that the
// picture (the banner) holds still, with its window once the banner shows.
class Desktop : public testing::Test {
protected:
    explicit Desktop(int width = 1024, int height = 768) : server_(width, height) {}

    void start_window_manager() {
        ASSERT_TRUE(server_.ok()) << server_.error();
        ASSERT_TRUE(window_manager_.start({"openbox", "--sm-disable"}, server_.display_name()));
        ASSERT_TRUE(wait_for_window_manager(display())) << "openbox did not start";
    }

    void start(const EnvChanges& environment = {}, const std::string& interval = "3600") {
        ASSERT_TRUE(server_.ok()) << server_.error();
        folder_.write("Orvane.ini", interval + "\r\n");
        ASSERT_TRUE(program_.start({ORVANE}, server_.display_name(), folder_.path(), environment));
        window_ = wait_for_window(display(), program_.pid());
        ASSERT_NE(window_, 0U) << "no window of orvane";
        ASSERT_TRUE(wait_until_geometry_holds([](const Geometry& g) { return g.width > 0; }));
        const int scale = window_geometry(display(), window_).width / 320;
        ASSERT_TRUE(wait_for([&] {
            return lit_in(window_pixels(display(), window_, 176 * scale, 8 * scale, 8 * scale, 8 * scale), banner_end);
        })) << "no banner";
    }

    template <typename Holds>
    bool wait_until_geometry_holds(Holds holds) {
        return wait_for([&] { return holds(window_geometry(display(), window_)); }, 5s);
    }

    bool wait_for_geometry(const Geometry& wanted) {
        return wait_until_geometry_holds([&](const Geometry& g) { return g == wanted; });
    }

    void press(const char* script) {
        KeyDriver keys(display());
        ASSERT_TRUE(keys.run(script)) << keys.error();
    }

    // The picture at scale 1 stands at top in the window from the left edge.
    bool shows_picture_at(int top, const std::vector<std::uint32_t>& picture) {
        return wait_for([&] { return window_pixels(display(), window_, 0, top, 320, 64) == picture; }, 3s);
    }

    Display* display() const { return server_.display(); }

    XServer server_;
    ChildProcess window_manager_;
    TempFolder folder_;
    ChildProcess program_;
    Window window_ = 0;
};

// Xft.dpi 192: every pixel of the 96 dpi picture as a 2 by 2 block, in a window of
// 640 by 128 centred on the display.
TEST_F(Desktop, AtXftDpi192EveryPixelIsDoubled) {
    ASSERT_TRUE(server_.ok()) << server_.error();
    set_resources(display(), "Xft.antialias:\t1\nXft.dpi:\t192\n");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(window_geometry(display(), window_), (Geometry{192, 320, 640, 128}));
    const std::vector<std::uint32_t> doubled = window_pixels(display(), window_);

    // The same program at 96 dpi on a server of its own.
    XServer plain_server(1024, 768);
    ASSERT_TRUE(plain_server.ok()) << plain_server.error();
    TempFolder plain_folder;
    plain_folder.write("Orvane.ini", "3600\r\n");
    ChildProcess plain;
    ASSERT_TRUE(plain.start({ORVANE}, plain_server.display_name(), plain_folder.path()));
    const Window plain_window = wait_for_window(plain_server.display(), plain.pid());
    ASSERT_NE(plain_window, 0U);
    EXPECT_EQ(window_geometry(plain_server.display(), plain_window).width, 320);
    std::vector<std::uint32_t> picture;
    ASSERT_TRUE(wait_for([&] {
        picture = window_pixels(plain_server.display(), plain_window);
        return lit_in(picture, banner_end);
    }));
    ASSERT_EQ(picture.size(), 320U * 64U);
    ASSERT_EQ(doubled.size(), 640U * 128U);
    // Rows 1 to 6: row 7 shows each program's own folder.
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(doubled[static_cast<std::size_t>(y * 640 + x)],
                      picture[static_cast<std::size_t>(y / 2 * 320 + x / 2)])
                << "at " << x << "," << y;
}

TEST_F(Desktop, GdkScaleWinsOverXftDpi) {
    ASSERT_TRUE(server_.ok()) << server_.error();
    set_resources(display(), "Xft.dpi:\t192\n");
    ASSERT_NO_FATAL_FAILURE(start({{"GDK_SCALE", "1"}}));
    EXPECT_EQ(window_geometry(display(), window_), (Geometry{352, 352, 320, 64}));
}

// openbox puts its frame around the window: the frame, asked of openbox before the
// window is mapped, stands in the middle of the display.
TEST_F(Desktop, UnderAWindowManagerTheFrameIsCentred) {
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    ASSERT_NO_FATAL_FAILURE(start());
    // Managed: framed by openbox, which may settle the place after the first map.
    ASSERT_TRUE(wait_for([&] {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display(), window_, &root, &parent, &children, &count);
        if (children != nullptr) XFree(children);
        return parent != root;
    })) << "not framed";
    ASSERT_TRUE(wait_for([&] { return frame_extents(display(), window_).size() == 4; })) << "no frame extents";
    const std::vector<long> frame = frame_extents(display(), window_);
    EXPECT_TRUE(wait_until_geometry_holds([&](const Geometry& g) {
        const long x = g.x - frame[0], y = g.y - frame[2];
        const long width = g.width + frame[0] + frame[1], height = g.height + frame[2] + frame[3];
        return std::abs(2 * x + width - 1024) <= 1 && std::abs(2 * y + height - 768) <= 1;
    })) << "the frame's centre is more than half a pixel off the display's";
}

// A second and a third program on the same display, each in a folder of its own:
// each window shows, the frame of each below the one before.
TEST_F(Desktop, WindowsOfTheProgramStandOneBelowTheOther) {
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    ASSERT_NO_FATAL_FAILURE(start());
    std::vector<Geometry> places{window_geometry(display(), window_)};
    TempFolder folders[2];
    ChildProcess programs[2];
    for (int i = 0; i < 2; ++i) {
        folders[i].write("Orvane.ini", "3600\r\n");
        ASSERT_TRUE(programs[i].start({ORVANE}, server_.display_name(), folders[i].path()));
        const Window window = wait_for_window(display(), programs[i].pid());
        ASSERT_NE(window, 0U);
        ASSERT_TRUE(wait_for([&] { return window_geometry(display(), window).width == 320; }));
        places.push_back(window_geometry(display(), window));
    }
    const std::vector<long> frame = frame_extents(display(), window_);
    ASSERT_EQ(frame.size(), 4U);
    for (std::size_t i = 1; i < places.size(); ++i) {
        EXPECT_EQ(places[i].x, places[0].x) << "window " << i;
        EXPECT_EQ(places[i].y, places[i - 1].y + 64 + frame[2] + frame[3]) << "window " << i;
    }
}

// A scale larger than the display allows (GDK_SCALE=50 on a 1024 by 768 display)
// gives the largest window that fits: scale 3.
TEST_F(Desktop, ScaleNeverMakesTheWindowLargerThanTheDisplay) {
    ASSERT_NO_FATAL_FAILURE(start({{"GDK_SCALE", "50"}}));
    EXPECT_EQ(window_geometry(display(), window_), (Geometry{32, 288, 960, 192}));
}

// Another client (a task bar, a window manager's menu) asks for full screen: the
// window grows to the display, the picture stands at the left edge, centred from
// top to bottom, and every other pixel is black. Asked back, the window is as
// before.
TEST_F(Desktop, FullScreenAskedByAnotherClientIsBlackAroundThePicture) {
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    ASSERT_NO_FATAL_FAILURE(start());
    const std::vector<std::uint32_t> picture = window_pixels(display(), window_);
    const Geometry windowed = window_geometry(display(), window_);

    const auto ask = [&](long action) {
        const auto full_screen = static_cast<long>(XInternAtom(display(), "_NET_WM_STATE_FULLSCREEN", False));
        // 2: a pager or task bar asks.
        send_client_message(display(), window_, "_NET_WM_STATE", {action, full_screen, 0, 2}, true);
    };
    ask(1);
    ASSERT_TRUE(wait_for_geometry({0, 0, 1024, 768}));
    EXPECT_TRUE(shows_picture_at(352, picture));
    EXPECT_TRUE(all_black(window_pixels(display(), window_, 0, 0, 1024, 352)));
    EXPECT_TRUE(all_black(window_pixels(display(), window_, 320, 352, 704, 64)));
    EXPECT_TRUE(all_black(window_pixels(display(), window_, 0, 416, 1024, 352)));

    ask(0);
    ASSERT_TRUE(wait_for_geometry(windowed));
    EXPECT_TRUE(shows_picture_at(0, picture));
}

// Alt+Enter under a window manager asks it for full screen on the same window: keys
// keep coming, a second Alt+Enter brings the window back, and a key ends the
// program from full screen.
TEST_F(Desktop, AltEnterUnderAWindowManagerGoesFullScreenAndBack) {
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    ASSERT_NO_FATAL_FAILURE(start());
    const std::vector<std::uint32_t> picture = window_pixels(display(), window_);
    const Geometry windowed = window_geometry(display(), window_);
    const std::vector<long> frame = frame_extents(display(), window_);
    ASSERT_EQ(frame.size(), 4U) << "openbox set no frame extents";
    ASSERT_TRUE(focus_window(display(), window_));

    ASSERT_NO_FATAL_FAILURE(press("+LALT RTRN -LALT"));
    ASSERT_TRUE(wait_for_geometry({0, 0, 1024, 768}));
    EXPECT_TRUE(full_screen_state(display(), window_));
    EXPECT_TRUE(shows_picture_at(352, picture));

    ASSERT_NO_FATAL_FAILURE(press("+LALT RTRN -LALT"));
    ASSERT_TRUE(wait_for_geometry(windowed));
    EXPECT_FALSE(full_screen_state(display(), window_));
    EXPECT_TRUE(shows_picture_at(0, picture));
    // The same frame as before: no resize handle on a window of fixed size.
    EXPECT_TRUE(wait_for([&] { return frame_extents(display(), window_) == frame; }, 2s))
        << "the frame is another after full screen";

    ASSERT_NO_FATAL_FAILURE(press("+LALT RTRN -LALT"));
    ASSERT_TRUE(wait_for_geometry({0, 0, 1024, 768}));
    ASSERT_NO_FATAL_FAILURE(press("AC01"));
    EXPECT_EQ(program_.wait_for_exit(5s), 0);
}

// Without a window manager, on a display with a 320 by 240 mode: the borderless
// full-screen window takes the keyboard, so keys reach the program and the picture
// keeps coming even with the focus elsewhere (under XWayland the focus stays None).
class BareDisplay : public Desktop {
protected:
    BareDisplay() : Desktop(320, 240) {}
};

TEST_F(BareDisplay, FullScreenWindowTakesTheKeyboard) {
    // The full-screen window is ready once it covers the display and holds the
    // keyboard: a key sent before its grab, with the focus on None, goes nowhere.
    const auto wait_for_full_screen_holding_the_keyboard = [&] {
        return wait_for([&] {
            window_ = find_window(display(), program_.pid());
            return window_ != 0 && viewable(display(), window_) &&
                   window_geometry(display(), window_) == Geometry{0, 0, 320, 240} &&
                   keyboard_held_elsewhere(display());
        });
    };
    const auto take_the_focus_away = [&] {
        XSetInputFocus(display(), None, RevertToNone, CurrentTime);
        XSync(display(), False);
    };
    // An access a second: the count changes while it is watched.
    ASSERT_NO_FATAL_FAILURE(start({}, "1"));
    ASSERT_TRUE(focus_window(display(), window_));
    ASSERT_NO_FATAL_FAILURE(press("+LALT RTRN -LALT"));
    ASSERT_TRUE(wait_for_full_screen_holding_the_keyboard());
    take_the_focus_away();
    // The count (row 5, 88 rows down) goes on changing.
    const std::vector<std::uint32_t> count = window_pixels(display(), window_, 0, 88 + 32, 320, 8);
    EXPECT_TRUE(wait_for([&] { return window_pixels(display(), window_, 0, 88 + 32, 320, 8) != count; }, 4s))
        << "the picture froze";
    // Alt+Enter still comes back, and the window is as before.
    ASSERT_NO_FATAL_FAILURE(press("+LALT RTRN -LALT"));
    ASSERT_TRUE(wait_for([&] {
        window_ = find_window(display(), program_.pid());
        return window_ != 0 && viewable(display(), window_) &&
               window_geometry(display(), window_) == Geometry{0, 88, 320, 64};
    })) << "Alt+Enter did not reach the full-screen window";
    // Full screen once more; a key with the focus on None ends the program.
    ASSERT_TRUE(focus_window(display(), window_));
    ASSERT_NO_FATAL_FAILURE(press("+LALT RTRN -LALT"));
    ASSERT_TRUE(wait_for_full_screen_holding_the_keyboard());
    take_the_focus_away();
    ASSERT_NO_FATAL_FAILURE(press("AC01"));
    EXPECT_EQ(program_.wait_for_exit(5s), 0);
}

// sway with its headless back-end and XWayland: the compositor that users of
// Wayland desktops run Orvane under, started as the unprivileged user nobody when
// the test runs as root (sway refuses root), with this test's user let into its
// XWayland.
class Wayland : public testing::Test {
protected:
    void SetUp() override {
        if (!sway_.start_sway({.xwayland = true, .config_lines = {}})) GTEST_SKIP() << sway_.error();
        display_name_ = sway_.x_display();
        wait_for([&] { return (display_ = XOpenDisplay(display_name_.c_str())) != nullptr; }, 10s);
        ASSERT_NE(display_, nullptr) << "XWayland at " << display_name_ << " refused this test";
    }

    void TearDown() override {
        if (display_ != nullptr) XCloseDisplay(display_);
        display_ = nullptr;
        program_.kill_now();
    }

    bool wait_for_geometry(const Geometry& wanted) {
        return wait_for([&] { return window_geometry(display_, window_) == wanted; }, 5s);
    }

    void press(const char* script) {
        KeyDriver keys(display_);
        ASSERT_TRUE(keys.run(script)) << keys.error();
    }

    // sway applies a change of a window (its mapping, full screen in or out) in a
    // transaction that waits, up to 200 ms, for the client's next frame; a full-screen
    // request that comes before the last one is applied leaves the window at its old
    // size. Nobody presses Alt+Enter again that quickly; the test waits as long.
    static void let_the_compositor_settle() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }

    WaylandCompositor sway_;
    std::string display_name_;
    Display* display_ = nullptr;
    TempFolder folder_;
    ChildProcess program_;
    Window window_ = 0;
};

TEST_F(Wayland, OpensDrawsSwitchesToFullScreenAndBackAndEndsOnAKey) {
    folder_.write("Orvane.ini", "3600\r\n");
    // The X11 back-end, as under an XWayland that the program is told to use.
    EnvChanges environment = sway_.client_environment();
    environment["WAYLAND_DISPLAY"] = std::nullopt;
    environment["ORVANE_WINDOW_SYSTEM"] = "x11";
    ASSERT_TRUE(program_.start({ORVANE}, display_name_, folder_.path(), environment));
    window_ = wait_for_window(display_, program_.pid());
    ASSERT_NE(window_, 0U) << "no window of orvane";
    const Geometry windowed = window_geometry(display_, window_);
    EXPECT_EQ(windowed.width, 320);
    EXPECT_EQ(windowed.height, 64);
    EXPECT_TRUE(wait_for([&] { return lit_in(cell_pixels(display_, window_, 2, 2), banner_orange); }))
        << "the banner does not show";
    ASSERT_TRUE(focus_window(display_, window_));
    const Geometry whole{0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                         DisplayHeight(display_, DefaultScreen(display_))};

    let_the_compositor_settle();
    ASSERT_NO_FATAL_FAILURE(press("+LALT RTRN -LALT"));
    ASSERT_TRUE(wait_for([&] { return full_screen_state(display_, window_); })) << "no full screen";
    EXPECT_TRUE(wait_for_geometry(whole));
    const int top = (whole.height - 64) / 2;
    EXPECT_TRUE(wait_for([&] { return lit_in(cell_pixels(display_, window_, 2, 2, top), banner_orange); }))
        << "the picture does not show in full screen";

    let_the_compositor_settle();
    ASSERT_NO_FATAL_FAILURE(press("+LALT RTRN -LALT"));
    ASSERT_TRUE(wait_for([&] { return !full_screen_state(display_, window_); })) << "still full screen";
    EXPECT_TRUE(wait_for_geometry(windowed));

    let_the_compositor_settle();
    ASSERT_NO_FATAL_FAILURE(press("+LALT RTRN -LALT"));
    ASSERT_TRUE(wait_for([&] { return full_screen_state(display_, window_); })) << "no full screen";
    ASSERT_NO_FATAL_FAILURE(press("AC01"));
    EXPECT_EQ(program_.wait_for_exit(10s), 0);
}

}  // namespace
