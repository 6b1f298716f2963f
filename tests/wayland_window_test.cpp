// The built program's window on Wayland compositors the test starts itself (sway
// and weston, headless, pixman renderer, as an unprivileged user): under sway with
// XWayland disabled it opens natively as app_id orvane at 320 by 64, shows the
// picture of its count pixel for pixel as the text layer draws it, ends on a key
// typed with wtype and on sway's kill, goes full screen and back on Alt+Enter, ends
// with exit code 1 when the compositor goes, and at an output scale of 2 draws a
// buffer of twice the size; under weston, which offers no server-side decorations,
// libdecor frames it. And the X11 back-end through sway's XWayland shows the same
// picture, taken the same way.
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/status_display.h"
#include "screen/screen_record.h"
#include "tests/support/child_process.h"
#include "tests/support/screen_capture.h"
#include "tests/support/sway_tree.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/wayland_compositor.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace orvane::test;

namespace {

using namespace std::chrono_literals;

// The banner's last character, the full stop in column 23.
constexpr std::uint32_t banner_end = 0x00C5FF;

const ViewKey orvane_view{.app_id = "orvane", .pid = 0};

bool lit_in(const std::vector<std::uint32_t>& pixels, std::uint32_t colour) {
    return std::find(pixels.begin(), pixels.end(), colour) != pixels.end();
}

// sway applies a change of a window (its mapping, full screen in or out) in a
// transaction that waits, up to 200 ms, for the client's next frame; a request that
// comes before the last one is applied is lost. Nobody presses Alt+Enter again
// that quickly; the test waits as long.
void let_the_compositor_settle() { std::this_thread::sleep_for(500ms); }

// The program's picture as the text layer that every back-end shows draws it, in a
// screen of its own: the banner, the folder in row 7 (the program's folder, as it
// names it), and the status lines once there is a count. The X11
// back-end shows exactly these pixels (XWaylandWindow below holds it to that).
Picture drawn_picture(std::optional<int> count, const std::filesystem::path& folder) {
    using namespace orvane::screen;
    const std::unique_ptr<ScreenRecord> record = build_screen_record(320, 64, 24, 1);
    ScreenRecord* const before = open_screen_record;
    open_screen_record = record.get();
    orvane::app_state = orvane::ApplicationState{};
    orvane::show_drive_rows(std::filesystem::canonical(folder).string());
    orvane::draw_banner();
    if (count) orvane::show_access_count(*count);
    open_screen_record = before;
    Picture picture{320, 64, std::vector<std::uint32_t>(320U * 64U)};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 320; ++x) {
            const std::uint8_t* p = record->row_table[static_cast<std::size_t>(y)] + x * 4;
            picture.pixels[static_cast<std::size_t>(y * 320 + x)] =
                static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
        }
    return picture;
}

// The text rows (8 pixels high) in which two pictures of the window differ, as
// "4 5 8", to tell a count that moved on from a line that should not be there.
std::string rows_unlike(const Picture& shot, const Picture& expected) {
    if (shot.width != expected.width || shot.height != expected.height)
        return "none: the picture is " + std::to_string(shot.width) + "x" + std::to_string(shot.height);
    std::string rows;
    for (int row = 0; row < expected.height / 8; ++row) {
        bool differs = false;
        for (int y = row * 8; y < row * 8 + 8 && !differs; ++y)
            for (int x = 0; x < expected.width && !differs; ++x) differs = shot.at(x, y) != expected.at(x, y);
        if (differs) rows += (rows.empty() ? "" : " ") + std::to_string(row);
    }
    return rows.empty() ? "none" : rows;
}

// Orvane in a folder of its own with an hour between accesses, so that its picture
// holds still at the banner, under a compositor of the test's own.
class WaylandProgram : public testing::Test {
protected:
    void SetUp() override {
#if !ORVANE_WAYLAND_BACKEND
        GTEST_SKIP() << "this build has no Wayland back-end (screen/wayland/)";
#endif
    }

    void start_sway(const std::vector<std::string>& config_lines = {}) {
        if (!compositor_.start_sway({.xwayland = false, .config_lines = config_lines}))
            GTEST_SKIP() << compositor_.error();
    }

    // Its standard output and error go to a file beside its folder (output()).
    void start_program(const std::string& interval = "3600", const EnvChanges& extra = {}) {
        folder_.write("Orvane.ini", interval + "\r\n");
        ChildProcess::Options options;
        options.cwd = folder_.path();
        options.environment = compositor_.client_environment();
        for (const auto& [name, value] : extra) options.environment[name] = value;
        options.output_file = output_folder_.path() / "orvane.log";
        ASSERT_TRUE(program_.start({ORVANE}, options));
    }

    // Orvane's view once sway maps it, at its size and focused.
    void start_under_sway(const std::string& interval = "3600", const EnvChanges& extra = {}) {
        ASSERT_NO_FATAL_FAILURE(start_program(interval, extra));
        view_ = wait_for_view(compositor_, orvane_view,
                              [](const SwayView& v) { return v.focused && v.geometry.width > 0; });
        ASSERT_TRUE(view_) << "no view with app_id orvane in sway's tree";
    }

    // The window's content as sway shows it. Its place is read anew each time: a
    // slow start (a sanitizer build beside other tests) can see sway place the
    // window once more after it was found.
    std::optional<Picture> grab_window() {
        const std::optional<SwayView> now = find_view(compositor_, orvane_view);
        return grab_sway(compositor_, now ? now->content : view_->content);
    }

    void press(const char* script) {
        ASSERT_TRUE(compositor_.keyboard().run(script)) << compositor_.keyboard().error();
    }

    WaylandCompositor compositor_;
    TempFolder folder_;
    TempFolder output_folder_{"output"};
    ChildProcess program_;
    std::optional<SwayView> view_;
};

// An access a second: whatever count the window shows, its pixels are those of the
// text layer's picture of that count.
TEST_F(WaylandProgram, OpensAsOrvaneAt320x64ShowingThePictureOfItsCountAndEndsOnAKeyFromWtype) {
    std::vector<Picture> pictures;
    for (int count = 1; count <= 60; ++count) pictures.push_back(drawn_picture(count, folder_.path()));
    ASSERT_NO_FATAL_FAILURE(start_sway());
    ASSERT_NO_FATAL_FAILURE(start_under_sway("1"));
    EXPECT_EQ(view_->shell, "xdg_shell");
    EXPECT_EQ(view_->title, "Orvane \u2014 By Tavrel \u2014 2015.");
    EXPECT_EQ(view_->geometry.width, 320);
    EXPECT_EQ(view_->geometry.height, 64);
    EXPECT_EQ(view_->content.width, 320);
    EXPECT_EQ(view_->content.height, 64);
    int shown = 0;
    std::optional<Picture> last_shot;
    EXPECT_TRUE(wait_for(
        [&] {
            const std::optional<Picture> shot = grab_window();
            if (shot) last_shot = shot;
            for (std::size_t i = 0; shot && i < pictures.size(); ++i)
                if (shot->pixels == pictures[i].pixels) shown = static_cast<int>(i) + 1;
            // Two counts in a row: the picture follows the count.
            return shown >= 2;
        },
        8s))
        << "the window never showed the picture of its count (last matched: " << shown << "); "
        << (last_shot ? "text rows unlike count 1's: " + rows_unlike(*last_shot, pictures[0]) : "grim took no picture")
        << "\nits output:\n"
        << program_.output();

    ASSERT_TRUE(have_command("wtype")) << "wtype is not installed (scripts/install-deps test installs it)";
    const Outcome typed = run({"wtype", "a"}, compositor_.client_environment(), {}, 10s);
    ASSERT_EQ(typed.exit_code, 0) << typed.err;
    EXPECT_EQ(program_.wait_for_exit(5s), 0);
}

TEST_F(WaylandProgram, SwaysKillEndsItWithExitCodeZero) {
    ASSERT_NO_FATAL_FAILURE(start_sway());
    ASSERT_NO_FATAL_FAILURE(start_under_sway());
    const Outcome killed = compositor_.swaymsg({"[app_id=orvane]", "kill"});
    ASSERT_EQ(killed.exit_code, 0) << killed.out << killed.err;
    EXPECT_EQ(program_.wait_for_exit(5s), 0);
}

// Alt+Enter asks for full screen: the view covers the output with the picture on
// black, a second Alt+Enter brings it back to 320 by 64, and a key ends the program
// from full screen.
TEST_F(WaylandProgram, AltEnterGoesFullScreenAndBackAndAKeyEndsItFromThere) {
    ASSERT_NO_FATAL_FAILURE(start_sway());
    ASSERT_NO_FATAL_FAILURE(start_under_sway());
    const std::optional<SwayOutput> output = first_output(compositor_);
    ASSERT_TRUE(output);
    const auto full = [&](const SwayView& v) { return v.fullscreen_mode == 1 && v.rect == output->rect; };
    const auto windowed = [](const SwayView& v) {
        return v.fullscreen_mode == 0 && v.geometry.width == 320 && v.geometry.height == 64;
    };

    let_the_compositor_settle();
    ASSERT_NO_FATAL_FAILURE(press("+LALT RTRN -LALT"));
    std::optional<SwayView> view = wait_for_view(compositor_, orvane_view, full, 5s);
    ASSERT_TRUE(view && full(*view)) << "no full screen";
    EXPECT_TRUE(wait_for([&] {
        const std::optional<Picture> shot = grab_sway(compositor_);
        return shot && lit_in(shot->pixels, banner_end);
    })) << "the picture does not show in full screen";

    let_the_compositor_settle();
    ASSERT_NO_FATAL_FAILURE(press("+LALT RTRN -LALT"));
    view = wait_for_view(compositor_, orvane_view, windowed, 5s);
    ASSERT_TRUE(view && windowed(*view)) << "not back from full screen";

    let_the_compositor_settle();
    ASSERT_NO_FATAL_FAILURE(press("+LALT RTRN -LALT"));
    view = wait_for_view(compositor_, orvane_view, full, 5s);
    ASSERT_TRUE(view && full(*view)) << "no full screen the second time";
    ASSERT_NO_FATAL_FAILURE(press("AC01"));
    EXPECT_EQ(program_.wait_for_exit(5s), 0);
}

TEST_F(WaylandProgram, LostCompositorEndsItWithExitCodeOne) {
    ASSERT_NO_FATAL_FAILURE(start_sway());
    ASSERT_NO_FATAL_FAILURE(start_under_sway());
    compositor_.kill_now();
    EXPECT_EQ(program_.wait_for_exit(10s), 1);
}

// At an output scale of 2 the window is still 320 by 64 in the layout, its buffer
// 640 by 128 with a buffer scale of 2 (as its protocol trace tells: sway would show
// a smaller buffer scaled up just as sharp), and each of its pixels is a 2 by 2
// block of the picture's.
TEST_F(WaylandProgram, AtOutputScaleTwoTheBufferIs640x128WithEveryPixelDoubled) {
    const Picture banner = drawn_picture(std::nullopt, folder_.path());
    ASSERT_NO_FATAL_FAILURE(start_sway());
    const std::optional<SwayOutput> output = first_output(compositor_);
    ASSERT_TRUE(output);
    const Outcome scaled = compositor_.swaymsg({"output", output->name, "scale", "2"});
    ASSERT_EQ(scaled.exit_code, 0) << scaled.out << scaled.err;
    ASSERT_NO_FATAL_FAILURE(start_under_sway("3600", {{"WAYLAND_DEBUG", "client"}}));
    EXPECT_EQ(view_->geometry.width, 320);
    EXPECT_EQ(view_->geometry.height, 64);

    std::vector<std::uint32_t> doubled(640U * 128U);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 640; ++x) doubled[static_cast<std::size_t>(y * 640 + x)] = banner.at(x / 2, y / 2);
    std::optional<Picture> shot;
    const bool same = wait_for(
        [&] {
            shot = grab_window();
            return shot && shot->pixels == doubled;
        },
        5s);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 640);
    EXPECT_EQ(shot->height, 128);
    EXPECT_TRUE(same) << "the window at scale 2 is not the picture with every pixel doubled";

    const std::string trace = program_.output();
    EXPECT_NE(trace.find(".set_buffer_scale(2)"), std::string::npos) << "no buffer scale of 2 was set";
    EXPECT_NE(trace.find(", 640, 128, 2560, "), std::string::npos) << "no buffer of 640 by 128 was made";
}

// The rows of a picture that hold a run of one colour, other than black, between
// from and to pixels long.
int rows_with_a_run(const Picture& picture, int from, int to) {
    int rows = 0;
    for (int y = 0; y < picture.height; ++y) {
        bool found = false;
        for (int x = 0; x < picture.width && !found;) {
            int end = x;
            while (end < picture.width && picture.at(end, y) == picture.at(x, y)) ++end;
            found = picture.at(x, y) != 0 && end - x >= from && end - x <= to;
            x = end;
        }
        rows += found ? 1 : 0;
    }
    return rows;
}

// weston offers no xdg-decoration: libdecor draws the frame, whose title bar is as
// wide as the window, in one colour across some whole rows of pixels (the title's
// letters and the buttons break the others), where nothing else
// on weston's desktop (a patterned background, a panel as wide as the output) has
// such a run. weston's screenshooter reads the unused top byte of the window's
// XRGB pixels as alpha, so the picture itself comes back transparent: that the
// window draws it is told by its protocol trace, its 320 by 64 buffer attached.
TEST_F(WaylandProgram, UnderWestonLibdecorFramesTheWindowAndItDraws) {
    if (!have_command("weston-screenshooter")) GTEST_SKIP() << "weston-screenshooter is not installed";
    if (!compositor_.start_weston()) GTEST_SKIP() << compositor_.error();
    std::string why;
    const std::optional<Picture> desktop = grab_weston(compositor_, &why);
    ASSERT_TRUE(desktop) << why;
    EXPECT_EQ(rows_with_a_run(*desktop, 320, 330), 0) << "weston's own desktop has runs as wide as the window";
    ASSERT_NO_FATAL_FAILURE(start_program("3600", {{"WAYLAND_DEBUG", "client"}}));

    EXPECT_TRUE(wait_for(
        [&] {
            const std::optional<Picture> shot = grab_weston(compositor_, &why);
            return shot && rows_with_a_run(*shot, 320, 330) >= 4;
        },
        10s))
        << "no title bar as wide as the window under weston " << why;
    const std::string trace = program_.output();
    EXPECT_NE(trace.find(".set_app_id(\"orvane\")"), std::string::npos) << "no app_id orvane";
    EXPECT_NE(trace.find(".get_subsurface("), std::string::npos) << "no subsurfaces of libdecor's frame";
    EXPECT_NE(trace.find(", 320, 64, 1280, "), std::string::npos) << "no buffer of 320 by 64 was made";
    EXPECT_NE(trace.find(".attach("), std::string::npos) << "no buffer was attached";
    EXPECT_TRUE(program_.running()) << "Orvane ended under weston, exit code " << program_.wait_for_exit(0ms) << ": "
                                    << trace.substr(trace.size() > 600 ? trace.size() - 600 : 0);
}

// The X11 back-end through sway's XWayland, taken with grim as the native window is:
// the text layer's picture, pixel for pixel.
TEST(XWaylandWindow, ShowsTheTextLayersPicture) {
    std::string why;
    WaylandCompositor sway;
    if (!sway.start_sway({.xwayland = true, .config_lines = {}})) GTEST_SKIP() << sway.error();
    TempFolder folder;
    folder.write("Orvane.ini", "3600\r\n");
    const Picture banner = drawn_picture(std::nullopt, folder.path());
    EnvChanges environment = sway.client_environment();
    environment["WAYLAND_DISPLAY"] = std::nullopt;
    environment["ORVANE_WINDOW_SYSTEM"] = "x11";
    ChildProcess program;
    ASSERT_TRUE(program.start({ORVANE}, "", folder.path(), environment));
    const std::optional<SwayView> view = wait_for_view(sway, {.app_id = "", .pid = program.pid()},
                                                       [](const SwayView& v) { return v.content.width > 0; });
    ASSERT_TRUE(view) << "no view of orvane in sway's tree";
    EXPECT_EQ(view->shell, "xwayland");
    EXPECT_EQ(view->content.width, 320);
    EXPECT_EQ(view->content.height, 64);
    std::optional<Picture> shot;
    EXPECT_TRUE(wait_for(
        [&] {
            shot = grab_sway(sway, view->content, &why);
            return shot && shot->pixels == banner.pixels;
        },
        5s))
        << "grim does not show the text layer's picture " << why;
}

}  // namespace
