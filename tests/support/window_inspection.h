// Looking at the windows of programs on a test's X server, as another client does:
// finding them by process or class, their geometry, properties and pixels, the text
// rows they show, the server's screen saver, and the requests a window manager or
// task bar sends. Test thread only.
//
//     Window w = orvane::test::wait_for_window(server.display(), program.pid());
//     auto inside = orvane::test::window_geometry(server.display(), w);
//     auto pixels = orvane::test::window_pixels(server.display(), w);   // 0xRRGGBB
#pragma once

#include "tests/support/x_types.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

using namespace std::chrono_literals;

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
// The viewable windows anywhere in the tree whose _NET_WM_NAME is title, in the
// order of a depth-first walk from the root (a match's own children not searched).
std::vector<Window> titled_windows(Display* display, const std::string& title);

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
// The 40 characters of a text row (1-based), decoded cell by cell against the glyph
// table; '?' for a cell that matches no glyph of 32..126 in one colour on black.
// Empty when the window can not be read.
std::string read_row(Display* display, Window window, int row);
// The count shown in row 5 ("<digits> times."), or nullopt when the row holds no
// count (blank before the first access, or unreadable).
std::optional<long> read_count(Display* display, Window window);

// Gives window the input focus (XSetInputFocus + XSync) and waits until the server
// reports it there.
bool focus_window(Display* display, Window window);
// Whether another client holds the keyboard (an active grab): tried with a grab of
// this connection's own, let go at once. The holder's window sees that only as
// focus events.
bool keyboard_held_elsewhere(Display* display);
// Sends a client message of type about window, data in its first longs (the rest
// zero), and flushes it: to the window itself, or with to_window_manager to the
// root window, where window managers take requests about their windows.
void send_client_message(Display* display, Window window, const char* type, std::initializer_list<long> data,
                         bool to_window_manager = false, int format = 32);
// Sends window the close request of a window manager's close button
// (WM_PROTOCOLS carrying WM_DELETE_WINDOW) and flushes it.
void send_close_request(Display* display, Window window);
// Asks the running window manager to close window, as a task bar does.
void ask_window_manager_to_close(Display* display, Window window);
// Waits until a window manager announces itself on the root window and manages
// windows.
bool wait_for_window_manager(Display* display, std::chrono::milliseconds timeout = 10s);
// A top-level window of this connection, 320 by 64, mapped.
Window make_window(Display* display);

// The server's screen-saver states (XScreenSaverQueryInfo; -1 when it can not
// tell), and its timeout: the saver comes on after seconds without input. Only for
// a test's own server: the setting outlives the connection.
inline constexpr int saver_off = 0;
inline constexpr int saver_on = 1;
int saver_state(Display* display);
void set_saver_timeout(Display* display, int seconds);
// With a saver timeout of one second: 1.5 s without the saver coming on shows it is
// held off; once let go it comes on within 4 s.
bool saver_stays_off(Display* display);
bool saver_comes_on(Display* display);

// A second client of the server with a connection of its own, for tests whose
// program is the test process itself or whose server goes away under them.
class Observer {
public:
    // install_error_handler: ignore the X errors of a window that goes away while it
    // is read (the handler is process-wide: leave it to the screen code in a process
    // that opens a screen itself).
    explicit Observer(const std::string& display, bool install_error_handler = true);
    ~Observer();
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;
    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    // The viewable top-level window whose _NET_WM_PID is pid, waited for up to limit.
    Window find_window(pid_t pid, std::chrono::milliseconds limit);
    std::string read_row(Window window, int row) { return test::read_row(display_, window, row); }
    std::optional<long> read_count(Window window) { return test::read_count(display_, window); }
    int saver_state() { return test::saver_state(display_); }
    void set_saver_timeout(int seconds) { test::set_saver_timeout(display_, seconds); }
    // Asks the server to drop the client that owns window.
    void kill_client(Window window);
    // Raises window and gives it the keyboard focus, and presses and releases the key
    // of a keysym through XTEST.
    void focus(Window window);
    void tap_key(unsigned long keysym);

private:
    Display* display_ = nullptr;
};

}  // namespace orvane::test
