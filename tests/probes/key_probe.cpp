// Test program: opens a screen the way the application does and prints every
// non-empty key string it polls as hex bytes, one line each, so that a test can
// drive it with real key events and read what the key queue delivered. It opens
// without the full-screen switch, so that Alt+Enter leaves the window in place, and
// runs until it is killed: a close request is printed like any other key.
#include "screen/screen.h"

#include <cstdio>

using namespace orvane::screen;

int main() {
    set_window_title("Orvane key probe");
    if (open_screen(320, 64, 24, 0, 4, 0) != 0) {
        std::fputs("orvane: key probe: the screen did not open\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        pause(5);
        const std::string key = poll_key();
        if (key.empty()) continue;
        for (const char byte : key) std::printf("%02x", static_cast<unsigned char>(byte));
        std::putchar('\n');
        std::fflush(stdout);
    }
}
