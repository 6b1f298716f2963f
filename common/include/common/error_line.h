// The one way the program writes to standard error, for what a user or developer
// needs to see once (a drive that does not answer, a lost X server). Any thread;
// never waits.
#pragma once

#include <string_view>

namespace orvane {

// Writes one line (with its line end) to standard error in one go, and never waits
// for it: where standard error can not take it at once (a full pipe) the line is
// dropped, so that no reader that has stopped reading can hold up a thread, and
// with it the program's end.
void write_error_line(std::string_view line);

}  // namespace orvane
