// The Linux side of screen/window_platform.h that is not the window itself: thread
// support in Xlib and the program file's path. Application thread.
#include "screen/window_platform.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <array>

namespace orvane::screen {

void prepare_window_system() {
    // Xlib must hear this before any other call; once is enough for the process.
    static const bool ready = XInitThreads() != 0;
    (void)ready;
}

std::string program_file_path() {
    std::array<char, 4096> path{};
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return {};
    return std::string(path.data(), static_cast<std::size_t>(length));
}

}  // namespace orvane::screen
