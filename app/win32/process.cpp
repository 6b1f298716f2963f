// The process's own set-up on Windows, and a line on standard error.
#include "app/platform.h"

#include <cstdio>

namespace orvane {

// A windowed Windows program is given no standard handles that a later open could
// take, and the system has no signal for a broken pipe or a file-size limit: a
// write that fails only fails. Nothing to prepare.
void prepare_process() {}

// Close orders arrive as window messages, on the window's thread.
void shield_from_close_signals(bool) {}

void write_error_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace orvane
