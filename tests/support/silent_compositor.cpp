#include "tests/support/silent_compositor.h"

#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::test {

SilentCompositor::SilentCompositor() {
    const std::string path = (runtime_.path() / "wayland-0").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (runtime_.path().empty() || path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 64) == 0)
        fd_ = fd;
    else
        close(fd);
}

SilentCompositor::~SilentCompositor() {
    if (fd_ >= 0) close(fd_);
}

bool SilentCompositor::client_waiting(std::chrono::milliseconds limit) const {
    // A listening socket is readable while a connection waits to be accepted, and
    // none ever is.
    pollfd queued{fd_, POLLIN, 0};
    return fd_ >= 0 && poll(&queued, 1, static_cast<int>(limit.count())) == 1;
}

}  // namespace orvane::test
