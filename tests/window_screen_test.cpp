// The screen operations seen from a real X server, through the screen probe:
// open_screen's argument checks, the caption (kept length, change while open, the
// default from the program's name), drawing that shows while the application
// thread is busy, the colours of every depth, the close request, the full-screen
// switch, and a lost server.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/depth_colours.h"
#include "tests/support/key_driver.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>
#include <X11/XKBlib.h>

using namespace orvane::test;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t white = 0xFFFFFF;

bool lit_in(const std::vector<std::uint32_t>& pixels, std::uint32_t colour) {
    return std::find(pixels.begin(), pixels.end(), colour) != pixels.end();
}

bool all_black(const std::vector<std::uint32_t>& pixels) {
    return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p == 0; });
}

// A private Xvfb and the probe on it; the probe must end cleanly (exit code 0) at
// the end of each test, which under ThreadSanitizer also means no report.
class ScreenProbe : public testing::Test {
protected:
    explicit ScreenProbe(int width = 1024, int height = 768) : server_(width, height) {}

    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.error();
        ASSERT_TRUE(probe_.start({SCREEN_PROBE}, server_.display_name(), folder_.path()));
    }

    void TearDown() override {
        if (!probe_.running()) return;
        probe_.write_line("quit");
        EXPECT_EQ(probe_.wait_for_exit(10s), 0) << "the probe did not end cleanly";
    }

    Display* display() const { return server_.display(); }
    std::string ask(const std::string& line) { return probe_.ask(line); }

    // Opens the application's screen and returns its window.
    Window open_application_screen() {
        if (ask("open 320 64 24 0 0 0") != "open 0") return 0;
        return wait_for_window(display(), probe_.pid());
    }

    // The probe's viewable window whose inside is at geometry.
    Window wait_for_window_at(const Geometry& geometry) {
        Window window = 0;
        wait_for(
            [&] {
                window = find_window(display(), probe_.pid());
                return window != 0 && viewable(display(), window) && window_geometry(display(), window) == geometry;
            },
            5s);
        return window;
    }

    // Alt+Enter as the user presses it: real key events, into the window once it
    // has the focus.
    void press_alt_enter(Window window) {
        ASSERT_TRUE(focus_window(display(), window));
        KeyDriver keys(display());
        ASSERT_TRUE(keys.run("+LALT RTRN -LALT")) << keys.error();
    }

    XServer server_;
    TempFolder folder_;
    ChildProcess probe_;
};

TEST_F(ScreenProbe, RefusedArgumentsLeaveTheOpenScreenAsItWas) {
    // Refused with no screen open: nothing appears.
    EXPECT_EQ(ask("open 0 64 24 0 0 0"), "open 1");
    EXPECT_EQ(find_window(display(), probe_.pid()), 0U);

    const Window window = open_application_screen();
    ASSERT_NE(window, 0U);
    EXPECT_TRUE(all_black(window_pixels(display(), window))) << "black until drawn";
    ASSERT_EQ(ask("draw 1 1 ffffff 0 X"), "ok");
    ASSERT_TRUE(wait_for([&] { return lit_in(cell_pixels(display(), window, 1, 1), white); }));

    for (const char* refused : {"open 0 64 24 0 0 0", "open 320 -5 24 0 0 0", "open 320 64 12 0 0 0"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(ask(refused), "open 1");
        EXPECT_EQ(find_window(display(), probe_.pid()), window);
        EXPECT_TRUE(viewable(display(), window));
        EXPECT_TRUE(lit_in(cell_pixels(display(), window, 1, 1), white)) << "the picture is kept";
    }
    // The screen is still the probe's: drawing reaches the same window.
    ASSERT_EQ(ask("draw 1 2 ffffff 0 Y"), "ok");
    EXPECT_TRUE(wait_for([&] { return lit_in(cell_pixels(display(), window, 1, 2), white); }));
}

TEST_F(ScreenProbe, OpeningAgainReplacesTheWindow) {
    const Window first = open_application_screen();
    ASSERT_NE(first, 0U);
    ASSERT_EQ(ask("open 160 48 32 3 0 0"), "open 0");
    const Window second = wait_for_window_at({432, 360, 160, 48});
    ASSERT_NE(second, 0U);
    EXPECT_TRUE(all_black(window_pixels(display(), second)));
    ASSERT_EQ(ask("close"), "closed");
    EXPECT_TRUE(wait_for([&] { return find_window(display(), probe_.pid()) == 0; }));
}

TEST_F(ScreenProbe, CaptionKeeps127BytesAndChangesAtOnceWhileOpen) {
    std::string long_title;
    for (int i = 0; i < 200; ++i) long_title.push_back(static_cast<char>('A' + i % 26));
    ASSERT_EQ(ask("title " + hex(long_title)), "ok");
    const Window window = open_application_screen();
    ASSERT_NE(window, 0U);
    EXPECT_EQ(net_wm_name(display(), window), long_title.substr(0, 127));

    // No waiting: the caption is the server's by the time the call returns.
    ASSERT_EQ(ask("title " + hex("Caf\xE9 \x93quoted\x94")), "ok");
    EXPECT_EQ(net_wm_name(display(), window), "Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D");
    EXPECT_FALSE(wm_name(display(), window).empty());
}

TEST_F(ScreenProbe, DrawingShowsWhileTheApplicationThreadIsBusy) {
    const Window window = open_application_screen();
    ASSERT_NE(window, 0U);
    // The probe draws, answers, then keeps its thread busy for 1.5 seconds.
    ASSERT_EQ(ask("busy 3 5 ffffff Z 1500"), "drawn");
    const auto drawn = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_for([&] { return lit_in(cell_pixels(display(), window, 3, 5), white); }, 1200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - drawn, 1200ms);
    EXPECT_EQ(probe_.read_line(5s), "done") << "the picture came only after the busy spell";
}

// The close request must be exactly WM_PROTOCOLS, format 32, WM_DELETE_WINDOW.
TEST_F(ScreenProbe, QueuesOnlyAGenuineCloseRequestAndStaysOpen) {
    const Window window = open_application_screen();
    ASSERT_NE(window, 0U);
    const long delete_window = static_cast<long>(XInternAtom(display(), "WM_DELETE_WINDOW", False));
    struct Message {
        const char* type;
        int format;
        long first;
    };
    // type, format, data.l[0]
    const Message ignored[] = {
        {"WM_PROTOCOLS", 32, static_cast<long>(XInternAtom(display(), "WM_TAKE_FOCUS", False))},
        {"WM_PROTOCOLS", 8, delete_window},
        {"_NET_WM_PING", 32, delete_window},
    };
    for (const Message& m : ignored)
        send_client_message(display(), window, m.type, {m.first, CurrentTime}, false, m.format);
    send_client_message(display(), window, "WM_PROTOCOLS", {delete_window, CurrentTime});
    std::string key;
    ASSERT_TRUE(wait_for([&] {
        key = ask("key");
        return key != "key -";
    }));
    EXPECT_EQ(key, "key ff6b");
    EXPECT_EQ(ask("key"), "key -") << "only the genuine request is queued";
    EXPECT_TRUE(viewable(display(), window));
}

TEST_F(ScreenProbe, FullScreenSwitchFailsWhereNoModeFitsAndComesBackTheSame) {
    ASSERT_EQ(ask("title " + hex("Probe \x97 switch")), "ok");
    const Window window = open_application_screen();
    ASSERT_NE(window, 0U);
    ASSERT_EQ(ask("draw 2 2 f39b6d 0 P"), "ok");
    ASSERT_TRUE(wait_for([&] { return lit_in(cell_pixels(display(), window, 2, 2), 0xF39B6D); }));
    const std::vector<std::uint32_t> picture = window_pixels(display(), window);

    ASSERT_NO_FATAL_FAILURE(press_alt_enter(window));
    // Cycles have run since the request once a later drawing shows.
    ASSERT_EQ(ask("draw 8 40 ffffff 0 X"), "ok");
    ASSERT_TRUE(wait_for([&] { return lit_in(cell_pixels(display(), window, 8, 40), white); }));
    ASSERT_EQ(ask("draw 8 40 0 0 X"), "ok");
    EXPECT_TRUE(wait_for([&] { return window_pixels(display(), window) == picture; }));
    EXPECT_EQ(find_window(display(), probe_.pid()), window);
    EXPECT_EQ(window_geometry(display(), window), (Geometry{352, 352, 320, 64}));
    EXPECT_EQ(net_wm_name(display(), window), "Probe \xE2\x80\x94 switch");
    EXPECT_EQ(ask("key"), "key -") << "the switch queues no key";
}

// Asked for full screen where no display size fits, the screen opens as a window.
TEST_F(ScreenProbe, FullScreenAtOpenFallsBackToAWindow) {
    ASSERT_EQ(ask("open 320 64 24 0 1 0"), "open 0");
    EXPECT_NE(wait_for_window_at({352, 352, 320, 64}), 0U);
}

TEST_F(ScreenProbe, NoSwitchFlagKeepsTheWindow) {
    ASSERT_EQ(ask("open 320 64 24 0 4 0"), "open 0");
    const Window window = wait_for_window(display(), probe_.pid());
    ASSERT_NE(window, 0U);
    ASSERT_NO_FATAL_FAILURE(press_alt_enter(window));
    // Let several cycles pass; the window stays the very same one.
    ASSERT_EQ(ask("draw 1 1 ffffff 0 X"), "ok");
    ASSERT_TRUE(wait_for([&] { return lit_in(cell_pixels(display(), window, 1, 1), white); }));
    EXPECT_EQ(find_window(display(), probe_.pid()), window);
    EXPECT_TRUE(viewable(display(), window));
}

// Every depth's framebuffer colour reaches the window as the GDI back-end shows it
// (the same table runs under Wine).
TEST_F(ScreenProbe, EveryDepthShowsItsColours) {
    for (const DepthColour& c : depth_colours) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " colour " << c.stored);
        ASSERT_EQ(ask("open 64 16 " + std::to_string(c.depth) + " 0 4 0"), "open 0");
        const Window window = wait_for_window_at({480, 376, 64, 16});
        ASSERT_NE(window, 0U);
        // Byte 219 is the full block: every pixel of the cell takes the colour.
        ASSERT_EQ(ask(std::string("draw 2 3 ") + c.stored + " 0 \xDB"), "ok");
        EXPECT_TRUE(
            wait_for([&] { return cell_pixels(display(), window, 2, 3) == std::vector<std::uint32_t>(64, c.shown); }));
        EXPECT_TRUE(all_black(cell_pixels(display(), window, 1, 1)));
        ASSERT_EQ(ask("close"), "closed");
        ASSERT_TRUE(wait_for([&] { return find_window(display(), probe_.pid()) == 0; }));
    }
}

// Byte 7 sounds the server's bell at 1000 Hz for 250 ms; the user's own bell
// settings are back afterwards.
TEST_F(ScreenProbe, BellSoundsAtItsOwnPitchAndPutsTheSettingsBack) {
    const Window window = open_application_screen();
    ASSERT_NE(window, 0U);
    XKeyboardControl user{};
    user.bell_pitch = 440;
    user.bell_duration = 100;
    XChangeKeyboardControl(display(), KBBellPitch | KBBellDuration, &user);
    int opcode = 0, event_base = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    ASSERT_TRUE(XkbQueryExtension(display(), &opcode, &event_base, &error_base, &major, &minor));
    XkbSelectEvents(display(), XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XSync(display(), False);

    ASSERT_EQ(ask("bell"), "ok");
    bool rang = false;
    XkbBellNotifyEvent bell{};
    ASSERT_TRUE(wait_for([&] {
        while (XPending(display()) > 0) {
            XEvent event;
            XNextEvent(display(), &event);
            const auto* xkb = reinterpret_cast<XkbAnyEvent*>(&event);
            if (event.type == event_base && xkb->xkb_type == XkbBellNotify) {
                bell = *reinterpret_cast<XkbBellNotifyEvent*>(&event);
                rang = true;
            }
        }
        return rang;
    }));
    EXPECT_EQ(bell.pitch, 1000);
    EXPECT_EQ(bell.duration, 250);
    XKeyboardState after{};
    XGetKeyboardControl(display(), &after);
    EXPECT_EQ(after.bell_pitch, 440U);
    EXPECT_EQ(after.bell_duration, 100U);
}

TEST_F(ScreenProbe, LostServerIsReportedOnceAndCloseScreenReturns) {
    const Window window = open_application_screen();
    ASSERT_NE(window, 0U);
    EXPECT_EQ(ask("lost"), "lost 0");
    server_.kill_now();
    std::string key;
    EXPECT_TRUE(wait_for([&] {
        key = ask("key");
        return key != "key -";
    }));
    EXPECT_EQ(key, "key ff6b");
    EXPECT_EQ(ask("key"), "key -");
    EXPECT_EQ(ask("lost"), "lost 1");
    // Drawing and captions now reach no window, and none of them waits for one.
    EXPECT_EQ(ask("draw 1 1 ffffff 0 X"), "ok");
    EXPECT_EQ(ask("title " + hex("after")), "ok");
    EXPECT_EQ(ask("close"), "closed");
}

// On a display of exactly 320 by 240 the switch finds its mode: the window covers
// the display, the picture (64 rows) is (240 - 64) / 2 = 88 rows down, the rest black.
class FullScreenProbe : public ScreenProbe {
protected:
    FullScreenProbe() : ScreenProbe(320, 240) {}
};

TEST_F(FullScreenProbe, SwitchCoversTheDisplayWithThePictureCentredAndBack) {
    const Window window = open_application_screen();
    ASSERT_NE(window, 0U);
    EXPECT_EQ(window_geometry(display(), window), (Geometry{0, 88, 320, 64}));
    ASSERT_EQ(ask("draw 2 2 f39b6d 0 P"), "ok");
    ASSERT_TRUE(wait_for([&] { return lit_in(cell_pixels(display(), window, 2, 2), 0xF39B6D); }));
    const std::vector<std::uint32_t> picture = window_pixels(display(), window);

    ASSERT_NO_FATAL_FAILURE(press_alt_enter(window));
    const Window full = wait_for_window_at({0, 0, 320, 240});
    ASSERT_NE(full, 0U);
    EXPECT_TRUE(wait_for([&] { return window_pixels(display(), full, 0, 88, 320, 64) == picture; }));
    EXPECT_TRUE(all_black(window_pixels(display(), full, 0, 0, 320, 88)));
    EXPECT_TRUE(all_black(window_pixels(display(), full, 0, 152, 320, 88)));

    // Drawing goes on reaching the picture in its new place.
    ASSERT_EQ(ask("draw 1 1 ffffff 0 X"), "ok");
    EXPECT_TRUE(wait_for([&] { return lit_in(cell_pixels(display(), full, 1, 1, 88), white); }));

    ASSERT_NO_FATAL_FAILURE(press_alt_enter(full));
    const Window back = wait_for_window_at({0, 88, 320, 64});
    ASSERT_NE(back, 0U);
    EXPECT_TRUE(wait_for([&] { return lit_in(cell_pixels(display(), back, 1, 1), white); }));
}

TEST_F(FullScreenProbe, FullScreenAtOpenCoversTheDisplay) {
    ASSERT_EQ(ask("open 320 64 24 0 1 0"), "open 0");
    const Window full = wait_for_window_at({0, 0, 320, 240});
    ASSERT_NE(full, 0U);
    ASSERT_EQ(ask("draw 1 1 ffffff 0 X"), "ok");
    EXPECT_TRUE(wait_for([&] { return lit_in(cell_pixels(display(), full, 1, 1, 88), white); }));
    EXPECT_TRUE(all_black(window_pixels(display(), full, 0, 0, 320, 88)));
}

struct NameCase {
    const char* file;
    const char* caption;
};

// Test names in ctest carry the printed parameter: keep it short.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.file; }

class DefaultCaption : public testing::TestWithParam<NameCase> {};

// Without any title set, the caption is the program file's name without its folder
// and last extension: the probe is copied under each name.
TEST_P(DefaultCaption, ComesFromTheProgramFileName) {
    XServer server(1024, 768);
    ASSERT_TRUE(server.ok()) << server.error();
    TempFolder folder;
    const fs::path copy = fs::path(folder.path()) / GetParam().file;
    fs::copy_file(SCREEN_PROBE, copy);
    ChildProcess probe;
    ASSERT_TRUE(probe.start({copy.string()}, server.display_name(), folder.path()));
    ASSERT_EQ(probe.ask("open 320 64 24 0 0 0"), "open 0");
    const Window window = wait_for_window(server.display(), probe.pid());
    ASSERT_NE(window, 0U);
    EXPECT_EQ(net_wm_name(server.display(), window), GetParam().caption);
    probe.write_line("quit");
    EXPECT_EQ(probe.wait_for_exit(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, DefaultCaption,
                         testing::Values(NameCase{"keeper.exe", "keeper"}, NameCase{"my.tool.exe", "my.tool"},
                                         NameCase{"plain", "plain"}));

}  // namespace
