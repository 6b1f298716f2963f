// A line on standard error that never waits, on POSIX systems.
#include "common/error_line.h"

#include <poll.h>
#include <unistd.h>

namespace orvane {

void write_error_line(std::string_view line) {
    // A pipe that poll finds writable has room for a line this short (far below
    // PIPE_BUF, so it goes in whole); a file or a terminal is always writable here.
    pollfd error{STDERR_FILENO, POLLOUT, 0};
    if (poll(&error, 1, 0) != 1 || (error.revents & POLLOUT) == 0) return;
    const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    (void)written;  // a line that does not go out changes nothing
}

}  // namespace orvane
