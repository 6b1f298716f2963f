// A line on standard error on Windows.
#include "common/error_line.h"

#include <cstdio>

namespace orvane {

// Through the C runtime. A
// windowed program has a standard error only where its starter hands one over, a
// console or a file in practice, and Windows offers no way to learn beforehand
// whether a pipe has room for the line.
void write_error_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace orvane
