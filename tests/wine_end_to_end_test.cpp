// The Windows program end to end: the .exe files of the Windows build run under
// Wine on a private Xvfb, driven with real key events (XTEST) and window-manager
// messages, and checked through what the X server shows and what lands on disk.
// Needs ORVANE_WINDOWS_BUILD (scripts/test-windows sets it, with a Wine prefix).
// GoogleTest first: Xlib's macros (None, Bool) break its headers.
#include <gtest/gtest.h>

#include "screen/glyph_table.h"
#include "screen/program_icon.h"
#include "tests/support/child_process.h"
#include "tests/support/depth_colours.h"
#include "tests/support/key_driver.h"
#include "tests/support/key_probe.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvane;
using namespace orvane::screen;
using namespace orvane::test;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const program_title = "Orvane \xE2\x80\x94 By Tavrel \xE2\x80\x94 2015.";
const char* const probe_title = "Orvane key probe";

// A viewable window anywhere in the tree whose _NET_WM_NAME is title, or 0.
Window find_titled(Display* display, const std::string& title) {
    const std::vector<Window> found = titled_windows(display, title);
    return found.empty() ? 0 : found.front();
}

Window wait_for_titled(Display* display, const std::string& title) {
    Window window = 0;
    wait_for(
        [&] {
            window = find_titled(display, title);
            return window != 0;
        },
        30s);
    return window;
}

// One line of a Windows program's output: its console stream ends lines with CR LF.
std::string read_line(ChildProcess& program, std::chrono::milliseconds timeout) {
    std::string line = program.read_line(timeout);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int exit_code(ChildProcess& program, std::chrono::milliseconds timeout) { return program.wait_for_exit(timeout); }

// The processes of Wine (the wineserver and the Windows programs) that have a
// descriptor open on folder. Wine keeps one, in the wineserver and in the program,
// for a Windows program's current directory.
std::vector<std::string> wine_holding(const fs::path& folder) {
    std::vector<std::string> holders;
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        std::string name;
        std::getline(std::ifstream(process.path() / "comm"), name);
        if (name.find("wine") == std::string::npos && name.find(".exe") == std::string::npos) continue;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", error)) {
            if (fs::read_symlink(fd.path(), error) == folder) holders.push_back(name);
        }
    }
    return holders;
}

class WineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = std::getenv("ORVANE_WINDOWS_BUILD");
        if (build == nullptr || *build == '\0')
            GTEST_SKIP() << "ORVANE_WINDOWS_BUILD is not set (scripts/test-windows sets it)";
        build_ = build;
        if (!fs::exists(build_ / "app" / "orvane.exe")) GTEST_SKIP() << "no Windows build in " << build_;
        server_ = std::make_unique<XServer>(1024, 768);
        ASSERT_TRUE(server_->ok()) << server_->error();
        display_ = server_->display();
        // Wine's windows come and go (the full-screen switch rebuilds one) while the
        // test walks the tree: a window gone in the middle is no failure.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        dir_ = dir_holder_.path();
    }
    void TearDown() override { child_.kill_now(); }

    bool start(const fs::path& exe) {
        return child_.start({"wine", exe.string()}, server_->display_name(), dir_.string());
    }

    // The window is the focus owner, and Wine has taken the focus in.
    bool focus(Window window) {
        if (!focus_window(display_, window)) return false;
        XRaiseWindow(display_, window);
        XSync(display_, False);
        usleep(200'000);
        return true;
    }

    // Pixels of the 8 by 8 cell at row, column (1-based) as 0xRRGGBB, left to right
    // and top to bottom.
    std::vector<std::uint32_t> cell(Window window, int row, int column) {
        return window_pixels(display_, window, (column - 1) * 8, (row - 1) * 8, 8, 8);
    }

    static std::vector<std::uint32_t> drawn(char character, std::uint32_t colour) {
        const Glyph& glyph = glyph_for(static_cast<std::uint8_t>(character));
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) pixels.push_back((glyph[static_cast<std::size_t>(y)] >> x & 1) ? colour : 0);
        return pixels;
    }

    fs::path build_;
    TempFolder dir_holder_;
    fs::path dir_;
    std::unique_ptr<XServer> server_;
    Display* display_ = nullptr;
    ChildProcess child_;
};

class WineProgram : public WineTest {
protected:
    void SetUp() override {
        WineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::ofstream(dir_ / "Orvane.ini") << "1\r\n";
        ASSERT_TRUE(start(build_ / "app" / "orvane.exe"));
        window_ = wait_for_titled(display_, program_title);
        ASSERT_NE(window_, 0u) << "no window titled \"" << program_title << "\"";
    }
    Window window_ = 0;
};

TEST_F(WineProgram, CentredWindowBannerAndFirstAccessThenAKeyEndsIt) {
    const Geometry inside = window_geometry(display_, window_);
    EXPECT_EQ(inside.width, 320);
    EXPECT_EQ(inside.height, 64);
    // Wine's X window is the drawing area; the frame it drew around it on the
    // Windows side is as wide left as right, and the caption makes the top taller.
    const int x = inside.x, y = inside.y;
    const int screen_width = DisplayWidth(display_, DefaultScreen(display_));
    const int screen_height = DisplayHeight(display_, DefaultScreen(display_));
    EXPECT_LE(std::abs(x - (screen_width - x - 320)), 1) << "x " << x;
    const int top = y, bottom = screen_height - y - 64;
    EXPECT_GT(top - bottom, 0) << "y " << y;
    EXPECT_LT(top - bottom, 40) << "y " << y;

    // The icon resource is the window's icon: Wine hands it on as _NET_WM_ICON.
    const std::vector<std::uint32_t> icons = net_wm_icon(display_, window_);
    const std::vector<std::uint32_t> own(program_icon().begin(), program_icon().end());
    bool icon_found = false;
    for (std::size_t at = 0; at + 2 <= icons.size() && !icon_found;) {
        const std::size_t width = icons[at], height = icons[at + 1];
        if (at + 2 + width * height > icons.size()) break;
        icon_found = width == 32 && height == 32 &&
                     std::equal(own.begin(), own.end(), icons.begin() + static_cast<std::ptrdiff_t>(at + 2));
        at += 2 + width * height;
    }
    EXPECT_TRUE(icon_found) << "no 32x32 _NET_WM_ICON with the program's icon";

    // Row 2: column 1 black, "P" in column 2 with the first colour of the gradient,
    // the full stop in column 23 with the last, its red held at 0 and blue at 255.
    // Each drawing step shows at once: the banner is whole once its full stop is there.
    EXPECT_TRUE(wait_for([&] { return cell(window_, 2, 23) == drawn('.', 0x00C5FF); }, 10s));
    EXPECT_EQ(cell(window_, 2, 2), drawn('P', 0xF39B6D));
    EXPECT_EQ(cell(window_, 2, 23), drawn('.', 0x00C5FF));
    EXPECT_EQ(cell(window_, 2, 1), drawn(' ', 0));

    const fs::path first = dir_ / "OrvaneF1.txt";
    ASSERT_TRUE(wait_for(
        [&] {
            std::error_code error;
            return fs::file_size(first, error) == 65538;
        },
        15s))
        << "OrvaneF1.txt was not written whole";
    const std::string bytes = read_file(first);
    ASSERT_EQ(bytes.size(), 65538u);
    for (std::size_t i = 0; i < 65536; ++i) {
        ASSERT_TRUE(bytes[i] >= 'B' && bytes[i] <= '[') << "byte " << i << " is " << static_cast<int>(bytes[i]);
    }
    EXPECT_EQ(bytes.substr(65536), "\r\n");
    EXPECT_TRUE(wait_for([&] { return cell(window_, 5, 2) == drawn('1', 0xFFFFFF); }, 10s))
        << "the access count is not shown";

    ASSERT_TRUE(focus(window_));
    KeyDriver keys(display_);
    ASSERT_TRUE(keys.run("AC01")) << keys.error();
    EXPECT_EQ(exit_code(child_, 15s), 0);
}

// After start the program's current directory is no longer its folder: Wine then
// holds the folder only while an access has it open. (Wine leaves its own Unix
// working directory where the program was started; on Windows there is none.)
TEST_F(WineProgram, CurrentDirectoryIsNotTheFolderAfterStart) {
    ASSERT_TRUE(wait_for(
        [&] {
            std::error_code error;
            return fs::file_size(dir_ / "OrvaneF1.txt", error) == 65538;
        },
        15s))
        << "no first access";
    const fs::path folder = fs::canonical(dir_);
    std::vector<std::string> holders;
    EXPECT_TRUE(wait_for(
        [&] {
            holders = wine_holding(folder);
            return holders.empty();
        },
        3s))
        << "held by " << holders.size() << " descriptors, the first in " << holders.front();
    send_close_request(display_, window_);
    EXPECT_EQ(exit_code(child_, 15s), 0);
}

TEST_F(WineProgram, CloseRequestEndsItWithExitCodeZero) {
    send_close_request(display_, window_);
    EXPECT_EQ(exit_code(child_, 15s), 0);
}

TEST_F(WineProgram, AltAloneDoesNotEndItAndLeavesNoMenuModeBehind) {
    ASSERT_TRUE(focus(window_));
    KeyDriver keys(display_);
    ASSERT_TRUE(keys.run("LALT")) << keys.error();
    EXPECT_EQ(child_.wait_for_exit(1500ms), -1) << "Alt alone ended the program";
    // Had the system's menu mode taken Alt, it would swallow this key too.
    ASSERT_TRUE(keys.run("AC01")) << keys.error();
    EXPECT_EQ(exit_code(child_, 15s), 0);
}

// Where the display offers no mode 320 pixels wide (Xvfb has only its own size),
// Alt+Enter brings the window back as it was, with its picture, and queues nothing.
TEST_F(WineProgram, FullScreenSwitchWithoutAModeBringsTheWindowBack) {
    const Geometry before = window_geometry(display_, window_);
    ASSERT_TRUE(wait_for([&] { return cell(window_, 2, 23) == drawn('.', 0x00C5FF); }, 10s));
    ASSERT_TRUE(focus(window_));
    KeyDriver keys(display_);
    ASSERT_TRUE(keys.run("+LALT RTRN -LALT")) << keys.error();
    EXPECT_EQ(child_.wait_for_exit(1500ms), -1) << "Alt+Enter ended the program";

    // The switch rebuilt the window, so its X window is a new one.
    Window again = 0;
    ASSERT_TRUE(wait_for(
        [&] {
            again = find_titled(display_, program_title);
            return again != 0 && again != window_;
        },
        10s));
    EXPECT_EQ(window_geometry(display_, again), before);
    EXPECT_TRUE(wait_for([&] { return cell(again, 2, 23) == drawn('.', 0x00C5FF); }, 10s))
        << "the picture did not come back";
    ASSERT_TRUE(focus(again));
    ASSERT_TRUE(keys.run("AC01")) << keys.error();
    EXPECT_EQ(exit_code(child_, 15s), 0);
}

// Given a folder on its command line (its name outside the system's code page),
// the program works there and not in the folder it was started in; what it can
// not use, and what it only answers, it says on standard error or output.
TEST_F(WineTest, FolderOnTheCommandLineIsWorkedInAndAMissingOneRefused) {
    const fs::path exe = build_ / "app" / "orvane.exe";
    const fs::path drive = dir_ / "\xCE\x94rive \xC3\x84";
    ASSERT_TRUE(fs::create_directory(drive));
    std::ofstream(drive / "Orvane.ini") << "1\r\n";
    std::string windows_path = "Z:" + drive.string();
    std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
    const EnvChanges display{{"DISPLAY", server_->display_name()}};

    const Outcome version = run({"wine", exe.string(), "--version"}, display, dir_, 30s);
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "orvane " ORVANE_VERSION "\r\n");
    const Outcome missing = run({"wine", exe.string(), windows_path + "\\missing"}, display, dir_, 30s);
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("no such folder"), std::string::npos) << missing.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(drive), {}), 1) << "written in the folder before it was refused";

    ASSERT_TRUE(child_.start({"wine", exe.string(), windows_path}, server_->display_name(), dir_.string()));
    ASSERT_TRUE(wait_for(
        [&] {
            std::error_code error;
            return fs::file_size(drive / "OrvaneF1.txt", error) == 65538;
        },
        15s))
        << "no whole first access in the folder given";
    EXPECT_FALSE(fs::exists(dir_ / "OrvaneF1.txt")) << "written where it was started";
    const Window window = wait_for_titled(display_, program_title);
    ASSERT_NE(window, 0u);
    send_close_request(display_, window);
    EXPECT_EQ(exit_code(child_, 15s), 0);
}

// The key probe polls the queue and prints each key string, so that every entry a
// key produces can be seen, including those after a close request.
class WineKeyProbe : public WineTest {};

TEST_F(WineKeyProbe, KeysQueueWhatAPcKeyboardGivesAndAltF4ClosesNothing) {
    ASSERT_TRUE(start(build_ / "tests" / "win32_key_probe.exe"));
    ASSERT_EQ(read_line(child_, 30s), "ready");
    const Window window = wait_for_titled(display_, probe_title);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(focus(window));

    struct Step {
        const char* keys;
        std::vector<std::string> queued;
    };
    // Alt alone and F10 must leave no menu mode behind, or the keys after them
    // would not arrive; Alt+F4 gives one close request, not a second from the system.
    const Step steps[] = {
        {"+LALT FK04 -LALT", {"ff6b"}},
        {"LALT", {}},
        {"FK10", {"ff44"}},
        {"AC01", {"61"}},
        {"+LFSH TAB -LFSH", {"ff0f", "09"}},
        {"+LALT AC01 -LALT", {"ff1e"}},
        {"+LCTL AB03 -LCTL", {"03"}},
        {"UP", {"ff48"}},
        {"RTRN", {"0d"}},
        {"ESC", {"1b"}},
    };
    KeyDriver driver(display_);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys);
        ASSERT_TRUE(driver.run(step.keys)) << driver.error();
        // A marker key after each step: everything before it belongs to the step.
        ASSERT_TRUE(driver.run("AD01")) << driver.error();
        std::vector<std::string> got;
        for (;;) {
            const std::string line = read_line(child_, 10s);
            ASSERT_FALSE(line.empty()) << "the probe went quiet";
            if (line == "71") break;
            got.push_back(line);
        }
        EXPECT_EQ(got, step.queued);
    }
    EXPECT_TRUE(viewable(display_, window)) << "a key closed the window by itself";
}

// The screen probe answers one command per line, so that captions and depths can be
// checked while its window is open.
class WineScreenProbe : public WineTest {
protected:
    void SetUp() override {
        WineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(start(build_ / "tests" / "win32_screen_probe.exe"));
    }
    std::string ask(const std::string& line) {
        if (!child_.write_line(line)) return {};
        return read_line(child_, 30s);
    }
};

TEST_F(WineScreenProbe, CaptionFromTheProgramNameKeptToItsLengthAndChangedWhileOpen) {
    // No title set: the program file's name without its extension.
    ASSERT_EQ(ask("open 320 64 24 0 0 0"), "open 0");
    EXPECT_NE(wait_for_titled(display_, "win32_screen_probe"), 0u);

    // 200 bytes of Windows-1252: the first 127 are kept, the em dash comes out right.
    std::string long_title = "Orvane \x97 ";
    while (long_title.size() < 200) long_title += 'x';
    std::string kept = "Orvane \xE2\x80\x94 ";
    kept += std::string(127 - 9, 'x');
    ASSERT_EQ(ask("title " + hex(long_title)), "ok");
    const Window window = wait_for_titled(display_, kept);
    EXPECT_NE(window, 0u) << "no window titled with the first 127 bytes";

    ASSERT_EQ(ask("title " + hex("Orvane \x97 again")), "ok");
    EXPECT_TRUE(wait_for([&] { return net_wm_name(display_, window) == "Orvane \xE2\x80\x94 again"; }, 2s));
    EXPECT_EQ(ask("quit"), "");
    EXPECT_EQ(exit_code(child_, 15s), 0);
}

TEST_F(WineScreenProbe, EveryDepthShowsItsColours) {
    ASSERT_EQ(ask("title " + hex("depth probe")), "ok");
    for (const DepthColour& c : depth_colours) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " colour " << c.stored);
        ASSERT_EQ(ask("open 64 16 " + std::to_string(c.depth) + " 0 4 0"), "open 0");
        const Window window = wait_for_titled(display_, "depth probe");
        ASSERT_NE(window, 0u);
        // Byte 219 is the full block: every pixel of the cell takes the colour.
        ASSERT_EQ(ask(std::string("draw 2 3 ") + c.stored + " 0 \xDB"), "ok");
        EXPECT_TRUE(wait_for([&] { return cell(window, 2, 3) == std::vector<std::uint32_t>(64, c.shown); }, 5s));
        EXPECT_EQ(cell(window, 1, 1), std::vector<std::uint32_t>(64, 0u));
        ASSERT_EQ(ask("close"), "closed");
    }
}

// While the system runs a modal loop of its own (here the window menu, opened with
// Alt+Space), the window thread is inside it: the screen lock must be free for the
// application, and the picture must keep coming.
TEST_F(WineScreenProbe, WindowMenuOpenNeitherBlocksDrawingNorStopsThePicture) {
    ASSERT_EQ(ask("title " + hex("menu probe")), "ok");
    ASSERT_EQ(ask("open 320 64 24 0 4 0"), "open 0");
    const Window window = wait_for_titled(display_, "menu probe");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(focus(window));
    KeyDriver keys(display_);
    ASSERT_TRUE(keys.run("+LALT SPCE -LALT")) << keys.error();
    usleep(500'000);

    // The menu opens over the left of the window; the cell is at its right end.
    EXPECT_EQ(ask("draw 3 38 00ff00 0 \xDB"), "ok") << "drawing waited for the window menu";
    EXPECT_TRUE(wait_for([&] { return cell(window, 3, 38) == std::vector<std::uint32_t>(64, 0x00FF00u); }, 5s))
        << "the picture stopped while the menu was open";
    EXPECT_EQ(ask("key"), "key -");

    ASSERT_TRUE(keys.run("ESC ESC")) << keys.error();
    ASSERT_TRUE(focus(window));
    ASSERT_TRUE(keys.run("AC01")) << keys.error();
    EXPECT_TRUE(wait_for([&] { return ask("key") == "key 61"; }, 5s)) << "keys do not arrive after the menu";
}

}  // namespace
