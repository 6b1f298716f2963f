// The Linux side of screen/window_platform.h that is not the window itself: thread
// support in Xlib and in the C library's allocator, how long a close waits for the
// window, and the program file's path.
// Application thread.
#include "screen/window_platform.h"

#include <X11/Xlib.h>

#include <array>
#include <malloc.h>
#include <unistd.h>

namespace orvane::screen {

void prepare_window_system() {
    // Xlib must hear this before any other call; once is enough for the process.
    static const bool ready = XInitThreads() != 0;
    (void)ready;
    // glibc gives every thread that allocates an arena of its own, and each keeps a
    // few hundred kB for good: the window thread and the inhibit's thread make only
    // small allocations, and one arena serves the whole program.
    static const bool one_arena = mallopt(M_ARENA_MAX, 1) != 0;
    (void)one_arena;
}

// An X server that answers takes a window down in milliseconds; one that has
// stopped (SIGSTOP, a hung compositor) would keep the program from ever ending.
std::chrono::milliseconds window_stop_time_limit() { return std::chrono::milliseconds(500); }

std::string program_file_path() {
    std::array<char, 4096> path{};
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return {};
    return std::string(path.data(), static_cast<std::size_t>(length));
}

}  // namespace orvane::screen
