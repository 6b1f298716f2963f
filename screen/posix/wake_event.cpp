// The wake-ups on Linux: an eventfd (a pipe where there is none), non-blocking, so
// that signal() never blocks and clear() takes every signal at once.
#include "screen/wake_event.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orvane::screen {

WakeEvent::WakeEvent() {
    handle_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (handle_ >= 0) return;
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
        handle_ = ends[0];
        write_end_ = ends[1];
    }
}

WakeEvent::~WakeEvent() {
    if (write_end_ >= 0) close(write_end_);
    if (handle_ >= 0) close(handle_);
}

void WakeEvent::signal() noexcept {
    const int saved = errno;  // a signal handler must leave errno as it found it
    if (write_end_ >= 0) {
        const char one = 1;
        // A full pipe is signalled already.
        [[maybe_unused]] const ssize_t written = write(write_end_, &one, 1);
    } else if (handle_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(handle_, &one, sizeof one);
    }
    errno = saved;
}

void WakeEvent::clear() noexcept {
    if (handle_ < 0) return;
    if (write_end_ < 0) {
        std::uint64_t count = 0;  // one read empties an eventfd
        [[maybe_unused]] const ssize_t taken = read(handle_, &count, sizeof count);
        return;
    }
    char buffer[64];
    while (read(handle_, buffer, sizeof buffer) > 0) {}
}

bool WakeEvent::wait(int timeout_ms) noexcept {
    if (handle_ < 0) {
        // Without a descriptor nothing can wake the wait: sleep in short steps, so
        // that what the caller waits for is still seen soon.
        poll(nullptr, 0, timeout_ms < 0 || timeout_ms > 10 ? 10 : timeout_ms);
        return false;
    }
    pollfd ready{handle_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms < 0 ? -1 : timeout_ms) <= 0) return false;
    clear();
    return true;
}

bool WakeEvent::valid() const noexcept { return handle_ >= 0; }

}  // namespace orvane::screen
