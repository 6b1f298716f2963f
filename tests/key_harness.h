// Test support for the keyboard tests: a private Xvfb, child programs run on it,
// their windows found and focused, their output read line by line. Test thread only.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace key_test {

using namespace std::chrono_literals;

// A child process, killed and reaped when dropped.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    // Starts argv (argv[0] searched in PATH) with the extra environment entries, in
    // cwd unless it is empty; its standard output is readable through read_line.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
               const std::string& cwd = {});
    pid_t pid() const { return pid_; }
    // One line of standard output without its newline; "" at end of file or timeout.
    std::string read_line(std::chrono::milliseconds timeout = 5s);
    // Waits for the child to end; its wait status, or -1 on timeout.
    int wait_for_exit(std::chrono::milliseconds timeout);
    bool running();
    void kill_now();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
};

// An Xvfb of the test's own, on the display number it picks itself.
class XServer {
public:
    ~XServer();
    bool start(const std::vector<std::string>& extra_arguments = {});
    const std::string& display_name() const { return name_; }
    Display* display() const { return display_; }
    const std::string& error() const { return error_; }

private:
    Child server_;
    std::string name_;
    Display* display_ = nullptr;
    std::string error_;
};

// The top-level window whose _NET_WM_PID is pid (looking through window-manager
// frames), or 0.
Window find_window_of(Display* display, pid_t pid);
// Waits for the window of pid to be viewable; 0 on timeout.
Window wait_for_window_of(Display* display, pid_t pid, std::chrono::milliseconds timeout = 10s);
// Gives window the input focus and waits until the server reports it there.
bool focus_window(Display* display, Window window);
// The close request of a window manager's close button (WM_DELETE_WINDOW).
void send_window_close(Display* display, Window window);
// Asks the running window manager to close window, as a task bar does.
void ask_window_manager_to_close(Display* display, Window window);
// Waits until a window manager announces itself on the root window.
bool wait_for_window_manager(Display* display, std::chrono::milliseconds timeout = 10s);
// Whether process pid has a handler installed for signal_number.
bool catches_signal(pid_t pid, int signal_number);
// Calls done every 5 ms until it holds or timeout passes; its last answer.
template <typename Done>
bool wait_until(Done done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        struct timespec five_ms {0, 5'000'000};
        nanosleep(&five_ms, nullptr);
    }
}

// The key probe on server: started, "ready" read, its window found and focused.
class Probe {
public:
    bool start(const std::string& path, const std::string& display_name);
    bool focus(Display* display);
    std::string read_line() { return child_.read_line(); }
    const std::string& error() const { return error_; }

private:
    Child child_;
    std::string error_;
};

}  // namespace key_test
