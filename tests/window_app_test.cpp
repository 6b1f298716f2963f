// The built program's window on a private Xvfb: its place, size and properties,
// the banner's colours, the status lines, the picture coming back after the window
// was covered or unmapped, both presentation back-ends, and the lost connection.
#include <gtest/gtest.h>

#include "screen/program_icon.h"
#include "screen/program_icon_sizes.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <algorithm>
#include <bit>
#include <clocale>
#include <ostream>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>
#include <X11/Xutil.h>

using namespace orvane;
using namespace orvane::test;

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t white = 0xFFFFFF;

// Every lit pixel of the cell is colour and at least one is lit (pixels as 0xRRGGBB,
// or as the server holds them).
template <typename Pixel>
bool cell_shows(const std::vector<Pixel>& cell, std::type_identity_t<Pixel> colour) {
    if (cell.size() != 64) return false;
    bool lit = false;
    for (const Pixel p : cell) {
        if (p == 0) continue;
        if (p != colour) return false;
        lit = true;
    }
    return lit;
}

bool cell_black(const std::vector<std::uint32_t>& cell) {
    return cell.size() == 64 && std::all_of(cell.begin(), cell.end(), [](std::uint32_t p) { return p == 0; });
}

// The program started on server in a fresh directory whose Orvane.ini holds
// interval, and its window once it is viewable.
struct RunningProgram {
    TempFolder folder;
    ChildProcess program;
    Window window = 0;

    RunningProgram(const XServer& server, const std::string& interval) {
        folder.write("Orvane.ini", interval + "\r\n");
        if (!program.start({ORVANE}, server.display_name(), folder.path())) return;
        window = wait_for_window(server.display(), program.pid());
    }
};

// WM_NAME read back as compound text, the way Xlib's tools read it in a UTF-8
// locale; "" when it is not compound text or does not convert whole.
std::string wm_name_as_utf8(Display* display, Window window) {
    XTextProperty text{};
    if (XGetWMName(display, window, &text) == 0) return {};
    std::string result;
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr &&
        text.encoding == XInternAtom(display, "COMPOUND_TEXT", False)) {
        char** list = nullptr;
        int count = 0;
        // Success (0), not a count of characters it could not convert.
        if (Xutf8TextPropertyToTextList(display, &text, &list, &count) == Success && count == 1) result = list[0];
        if (list != nullptr) XFreeStringList(list);
    }
    std::setlocale(LC_CTYPE, before.c_str());
    XFree(text.value);
    return result;
}

bool wait_for_status_lines(Display* display, Window window) {
    // "The drive has been accessed:" on row 4 from column 2, the count on row 5.
    return wait_for(
        [&] {
            return cell_shows(cell_pixels(display, window, 4, 2), white) &&
                   cell_shows(cell_pixels(display, window, 5, 2), white);
        },
        8s);
}

void expect_banner(Display* display, Window window) {
    EXPECT_TRUE(cell_shows(cell_pixels(display, window, 2, 2), 0xF39B6D)) << "the first P";
    EXPECT_TRUE(cell_shows(cell_pixels(display, window, 2, 23), 0x00C5FF)) << "the full stop";
    EXPECT_TRUE(cell_black(cell_pixels(display, window, 2, 1)));
}

TEST(WindowOfTheProgram, StandsCentredWithItsTitleClassAndIcon) {
    XServer server(1024, 768);
    ASSERT_TRUE(server.ok()) << server.error();
    RunningProgram run(server, "1");
    ASSERT_NE(run.window, 0U);
    Display* display = server.display();

    EXPECT_EQ(window_geometry(display, run.window), (Geometry{352, 352, 320, 64}));
    EXPECT_EQ(net_wm_name(display, run.window), "Orvane \xE2\x80\x94 By Tavrel \xE2\x80\x94 2015.");
    EXPECT_EQ(wm_name_as_utf8(display, run.window), "Orvane \xE2\x80\x94 By Tavrel \xE2\x80\x94 2015.");
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(property_bytes(display, run.window, "WM_CLIENT_MACHINE"), host);
    // Nor does it take the focus itself at start where no window manager gives it:
    // keys meant for another window must not end it.
    EXPECT_FALSE(wait_for(
        [&] {
            Window focused = 0;
            int revert = 0;
            XGetInputFocus(display, &focused, &revert);
            return focused == run.window;
        },
        300ms));
    const WmClass wm_class = test::wm_class(display, run.window);
    EXPECT_EQ(wm_class.name, "orvane");
    EXPECT_EQ(wm_class.res_class, "Orvane");

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(display, run.window, &hints, &supplied), 0);
    EXPECT_TRUE(hints.flags & PPosition);
    EXPECT_EQ(hints.min_width, 320);
    EXPECT_EQ(hints.max_width, 320);
    EXPECT_EQ(hints.min_height, 64);
    EXPECT_EQ(hints.max_height, 64);

    // Every size of the icon, each drawn from the window icon's pixels.
    const std::vector<std::uint32_t> icon = net_wm_icon(display, run.window);
    std::size_t at = 0;
    for (const int side : {16, 32, 48, 64, 128}) {
        ASSERT_LE(at + 2, icon.size());
        EXPECT_EQ(icon[at], static_cast<std::uint32_t>(side));
        EXPECT_EQ(icon[at + 1], static_cast<std::uint32_t>(side));
        const std::vector<std::uint32_t> expected = orvane::program_icon_at(side);
        ASSERT_LE(at + 2 + expected.size(), icon.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), icon.begin() + static_cast<long>(at) + 2)) << side;
        at += 2 + expected.size();
    }
    EXPECT_EQ(at, icon.size());
    EXPECT_TRUE(std::equal(program_icon().begin(), program_icon().end(), icon.begin() + 16 * 16 + 4));
}

// The odd-sized monitor shows the floor halving: (1023 - 320) / 2 = 351.5 -> 351.
TEST(WindowOfTheProgram, CentresOnAnOddSizedDisplayRoundingDown) {
    XServer server(1023, 601);
    ASSERT_TRUE(server.ok()) << server.error();
    RunningProgram run(server, "1");
    ASSERT_NE(run.window, 0U);
    EXPECT_EQ(window_geometry(server.display(), run.window), (Geometry{351, 268, 320, 64}));
}

struct BackendCase {
    const char* name;
    std::vector<std::string> server_arguments;
    const char* interval;
};

// Test names in ctest carry the printed parameter: keep it short.
void PrintTo(const BackendCase& c, std::ostream* os) { *os << c.name; }

class WindowPicture : public testing::TestWithParam<BackendCase> {};

// The banner's colours and the status lines, with MIT-SHM and (with the extension
// switched off in the server) through XPutImage; and with either interval sign.
TEST_P(WindowPicture, ShowsTheBannerAndTheStatusLines) {
    XServer server(1024, 768, GetParam().server_arguments);
    ASSERT_TRUE(server.ok()) << server.error();
    RunningProgram run(server, GetParam().interval);
    ASSERT_NE(run.window, 0U);
    Display* display = server.display();
    // The window shows each drawing step at once: the banner is whole once its last
    // character, the full stop, is there.
    ASSERT_TRUE(wait_for([&] { return cell_shows(cell_pixels(display, run.window, 2, 23), 0x00C5FF); }));
    expect_banner(display, run.window);
    EXPECT_TRUE(wait_for_status_lines(display, run.window));
    // Rows 4 and 5 hold white on black only.
    for (const std::uint32_t p : window_pixels(display, run.window, 0, 24, 320, 16))
        ASSERT_TRUE(p == 0 || p == white) << std::hex << p;
}

INSTANTIATE_TEST_SUITE_P(Backends, WindowPicture,
                         testing::Values(BackendCase{"shared_memory", {}, "1"},
                                         BackendCase{"put_image", {"-extension", "MIT-SHM"}, "1"},
                                         BackendCase{"negative_interval", {}, "-1"}),
                         [](const testing::TestParamInfo<BackendCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// The pixel values of a text cell as the server holds them, in the window's visual.
std::vector<unsigned long> raw_cell(Display* display, Window window, int row, int column) {
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, window, (column - 1) * 8, (row - 1) * 8, 8, 8, AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

// A server at depth 8, whose default visual is a palette one, also offers an 8-bit
// TrueColor visual (Xvfb's: red 0x07, green 0x38, blue 0xC0). The window is made
// with it, and each colour shows cut to the top bits of each channel's mask.
TEST(WindowOfTheProgram, DepthEightServerShowsTheBannerCutToTheVisualsMasks) {
    XServer server(1024, 768, {"-screen", "0", "1024x768x8"});
    ASSERT_TRUE(server.ok()) << server.error();
    RunningProgram run(server, "1");
    ASSERT_NE(run.window, 0U) << "no window at depth 8";
    Display* display = server.display();
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display, run.window, &attributes), 0);
    EXPECT_EQ(attributes.depth, 8);
    ASSERT_EQ(attributes.visual->c_class, TrueColor);
    const Visual& visual = *attributes.visual;
    const auto cut = [&](std::uint32_t colour) {
        unsigned long pixel = 0;
        const int shifts[] = {16, 8, 0};
        const unsigned long masks[] = {visual.red_mask, visual.green_mask, visual.blue_mask};
        for (int i = 0; i < 3; ++i) {
            const int low = std::countr_zero(masks[i]);
            const int bits = std::popcount(masks[i]);
            pixel |= static_cast<unsigned long>((colour >> shifts[i] & 0xFF) >> (8 - bits)) << low;
        }
        return pixel;
    };
    const auto shows = [&](int row, int column, std::uint32_t colour) {
        return cell_shows(raw_cell(display, run.window, row, column), cut(colour));
    };
    EXPECT_TRUE(wait_for([&] { return shows(2, 23, 0x00C5FF); })) << "the full stop";
    EXPECT_TRUE(shows(2, 2, 0xF39B6D)) << "the first P";
    EXPECT_EQ(raw_cell(display, run.window, 2, 1), std::vector<unsigned long>(64, 0));
    EXPECT_TRUE(wait_for([&] { return shows(4, 2, white) && shows(5, 2, white); }, 8s)) << "the status lines";
}

// The whole picture, checked cell by cell against a copy taken before.
bool picture_is(Display* display, Window window, const std::vector<std::uint32_t>& expected) {
    return wait_for([&] { return window_pixels(display, window) == expected; }, 3s);
}

TEST(WindowOfTheProgram, ShowsTheWholePictureAgainAfterBeingCoveredOrUnmapped) {
    XServer server(1024, 768);
    ASSERT_TRUE(server.ok()) << server.error();
    // An hour between accesses: the picture (the banner) holds still while it is compared.
    RunningProgram run(server, "3600");
    ASSERT_NE(run.window, 0U);
    Display* display = server.display();
    // The window shows each drawing step at once: the banner is whole once its last
    // character, the full stop, is there.
    ASSERT_TRUE(wait_for([&] { return cell_shows(cell_pixels(display, run.window, 2, 23), 0x00C5FF); }));
    const std::vector<std::uint32_t> picture = window_pixels(display, run.window);
    // Focus elsewhere first: a focus change also repaints, and would hide a missed
    // Expose.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);

    // A red window over it, then gone: the server paints the window's black
    // background where it was, so only a repaint by the program brings the picture
    // back.
    Window cover = XCreateSimpleWindow(display, DefaultRootWindow(display), 300, 300, 500, 200, 0, 0, 0xFF0000);
    XSetWindowAttributes override{};
    override.override_redirect = True;
    XChangeWindowAttributes(display, cover, CWOverrideRedirect, &override);
    XMapRaised(display, cover);
    XSync(display, False);
    ASSERT_TRUE(wait_for([&] { return viewable(display, cover); }));
    XUnmapWindow(display, cover);
    XDestroyWindow(display, cover);
    XSync(display, False);
    EXPECT_TRUE(picture_is(display, run.window, picture)) << "after being covered";

    XUnmapWindow(display, run.window);
    XSync(display, False);
    ASSERT_TRUE(wait_for([&] { return !viewable(display, run.window); }));
    // Red where the window was, so that what shows on mapping is not the old
    // picture left in the server's frame buffer.
    GC gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
    XSetForeground(display, gc, 0xFF0000);
    XFillRectangle(display, DefaultRootWindow(display), gc, 0, 0, 1024, 768);
    XFreeGC(display, gc);
    XMapWindow(display, run.window);
    XSync(display, False);
    EXPECT_TRUE(picture_is(display, run.window, picture)) << "after being mapped again";
}

TEST(WindowOfTheProgram, LostServerEndsTheProgramWithExitCodeOne) {
    XServer server(1024, 768);
    ASSERT_TRUE(server.ok()) << server.error();
    RunningProgram run(server, "1");
    ASSERT_NE(run.window, 0U);
    ASSERT_TRUE(wait_for_status_lines(server.display(), run.window));
    server.kill_now();
    EXPECT_EQ(run.program.wait_for_exit(10s), 1);
}

}  // namespace
