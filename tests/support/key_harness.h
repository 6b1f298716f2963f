// Test support for the keyboard tests, on top of the shared Xvfb fixture: the key
// probe, the close requests a window manager or task bar sends, and the signs that
// a program is ready for them. Test thread only.
#pragma once

#include "tests/support/x_server.h"

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace key_test {

using namespace std::chrono_literals;

// Asks the running window manager to close window, as a task bar does.
void ask_window_manager_to_close(Display* display, Window window);
// Waits until a window manager announces itself on the root window.
bool wait_for_window_manager(Display* display, std::chrono::milliseconds timeout = 10s);
// Whether process pid has a handler installed for signal_number.
bool catches_signal(pid_t pid, int signal_number);
// Waits, without polling delay, until process pid has ended (it stays unreaped).
bool wait_until_ended(pid_t pid, std::chrono::milliseconds timeout);

// The key probe on a server: started, "ready" read, its window found and focused.
class Probe {
public:
    // environment: extra "NAME=value" entries for the probe.
    bool start(const std::string& path, const std::string& display_name,
               const std::vector<std::string>& environment = {});
    bool focus(Display* display);
    std::string read_line() { return program_.read_line(); }
    const std::string& error() const { return error_; }

private:
    x_fixture::Program program_;
    std::string error_;
};

}  // namespace key_test
