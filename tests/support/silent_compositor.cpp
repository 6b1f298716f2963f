#include "tests/support/silent_compositor.h"

#include "tests/support/unix_listener.h"

#include <poll.h>
#include <unistd.h>

namespace orvane::test {

SilentCompositor::SilentCompositor() {
    if (!runtime_.path().empty())
        fd_ = listen_on_unix_socket((runtime_.path() / "wayland-0").string(), SocketName::file);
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
