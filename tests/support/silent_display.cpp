#include "tests/support/silent_display.h"

#include "tests/support/unix_listener.h"

#include <filesystem>
#include <poll.h>
#include <unistd.h>

namespace orvane::test {

SilentDisplay::SilentDisplay() {
    for (int attempt = 0; attempt < 200 && fd_ < 0; ++attempt) {
        // Spelt once for the path and the name. (Prepending to a temporary string,
        // ":" + std::to_string(n), draws a false -Wrestrict from GCC 12 at -O3.)
        const std::string number = std::to_string(6000 + (getpid() * 7 + attempt * 13) % 3000);
        const std::string path = "/tmp/.X11-unix/X" + number;
        // A number in use by a real server has its socket in the file system too.
        if (std::filesystem::exists(path)) continue;
        fd_ = listen_on_unix_socket(path, SocketName::abstract);
        if (fd_ >= 0) name_ = ":" + number;
    }
}

SilentDisplay::~SilentDisplay() {
    if (fd_ >= 0) close(fd_);
}

bool SilentDisplay::client_waiting(std::chrono::milliseconds limit) const {
    // A listening socket is readable while a connection waits to be accepted, and
    // none ever is.
    pollfd queued{fd_, POLLIN, 0};
    return fd_ >= 0 && poll(&queued, 1, static_cast<int>(limit.count())) == 1;
}

}  // namespace orvane::test
