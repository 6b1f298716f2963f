// A line on standard error on Windows.
#include "screen/error_line.h"

#include <cstdio>

namespace orvane::screen {

// Through the C runtime, as the application's own line (app/win32/process.cpp). A
// windowed program has a standard error only where its starter hands one over, a
// console or a file in practice, and Windows offers no way to learn beforehand
// whether a pipe has room for the line.
void write_error_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace orvane::screen
