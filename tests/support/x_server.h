// Test fixture: an Xvfb of the test's own and the means to look at the windows of
// programs run on it. Test thread only.
//
// Use:
//     x_fixture::XServer server(320, 240);           // or {1024, 768, {"-extension", "MIT-SHM"}}
//     ASSERT_TRUE(server.ok()) << server.error();
//     x_fixture::Program program;
//     ASSERT_TRUE(program.start({path, args...}, server.display_name(), working_dir));
//     Window w = x_fixture::wait_for_window(server.display(), program.pid());
//     auto inside = x_fixture::window_geometry(server.display(), w);
//     auto pixels = x_fixture::window_pixels(server.display(), w);   // 0xRRGGBB
// The server picks its display number itself (-displayfd); no number is assumed.
// The server and every program are killed when their objects go.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace x_fixture {

using namespace std::chrono_literals;

// Calls done every 5 ms until it holds or timeout passes; its last answer.
template <typename Done>
bool wait_for(Done done, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        struct timespec five_ms {0, 5'000'000};
        nanosleep(&five_ms, nullptr);
    }
}

// A child process with its standard input and output on pipes; killed and reaped
// when dropped.
class Program {
public:
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();

    // Starts argv[0] (a path, or a name searched in PATH) with DISPLAY set to display
    // (unless it is empty) and the extra "NAME=value" entries, in cwd unless empty.
    bool start(const std::vector<std::string>& argv, const std::string& display = {},
               const std::string& cwd = {}, const std::vector<std::string>& environment = {});
    pid_t pid() const { return pid_; }
    // One line of standard output without its newline; "" at end or on timeout.
    std::string read_line(std::chrono::milliseconds timeout = 5s);
    // Writes line and a newline to its standard input.
    bool write_line(const std::string& line);
    // Sends line and returns the line it answers with.
    std::string ask(const std::string& line, std::chrono::milliseconds timeout = 5s);
    // Waits for the end: the exit code, 128 + the signal for a killed program, or -1
    // when it is still running after timeout.
    int wait_for_exit(std::chrono::milliseconds timeout = 5s);
    bool running();
    void kill_now();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    int status_ = -1;
    std::string buffered_;
};

// An Xvfb with one screen of width by height at 24 bits, and a connection to it.
class XServer {
public:
    explicit XServer(int width = 1024, int height = 768, const std::vector<std::string>& extra_arguments = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return display_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& display_name() const { return name_; }
    Display* display() const { return display_; }
    pid_t pid() const { return server_.pid(); }
    // Closes the fixture's own connection first, then kills the server: for tests of
    // a program that loses its display.
    void kill_now();

private:
    Program server_;
    std::string name_;
    Display* display_ = nullptr;
    std::string error_;
};

// The top-level client window (looking through window-manager frames) whose
// _NET_WM_PID is pid, or whose WM_CLASS class is res_class; 0 when none.
Window find_window(Display* display, pid_t pid);
Window find_window_by_class(Display* display, const std::string& res_class);
// Waits for that window to be viewable; 0 on timeout.
Window wait_for_window(Display* display, pid_t pid, std::chrono::milliseconds timeout = 10s);
Window wait_for_window_by_class(Display* display, const std::string& res_class,
                                std::chrono::milliseconds timeout = 10s);

// The window's inside in root coordinates.
struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry&) const = default;
};
Geometry window_geometry(Display* display, Window window);
// Whether the window is mapped and viewable.
bool viewable(Display* display, Window window);

// A property's raw bytes (8-bit items as they are, 32-bit items as longs), empty when absent.
std::string property_bytes(Display* display, Window window, const char* name);
std::string net_wm_name(Display* display, Window window);  // UTF-8 bytes
std::string wm_name(Display* display, Window window);
struct WmClass {
    std::string name;
    std::string res_class;
};
WmClass wm_class(Display* display, Window window);
// _NET_WM_ICON as stored: width, height, then width * height ARGB words.
std::vector<std::uint32_t> net_wm_icon(Display* display, Window window);

// The pixels of a part of the window as 0xRRGGBB words, row by row; the whole
// window when width or height is 0. Empty when the window can not be read.
std::vector<std::uint32_t> window_pixels(Display* display, Window window, int x = 0, int y = 0, int width = 0,
                                         int height = 0);

// The 64 pixels of the 8 by 8 text cell at row, column (both from 1), top pixel
// rows below the window's top edge.
std::vector<std::uint32_t> cell_pixels(Display* display, Window window, int row, int column, int top = 0);

// Gives window the input focus (XSetInputFocus + XSync) and waits until the server
// reports it there.
bool focus_window(Display* display, Window window);

// Sends window the close request of a window manager's close button
// (WM_PROTOCOLS carrying WM_DELETE_WINDOW) and flushes it.
void send_close_request(Display* display, Window window);

// The bytes as lower-case hex digits, two a byte: how the probes spell key strings.
std::string hex(const std::string& bytes);

// A fresh empty directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

}  // namespace x_fixture
