// The program flow: start-up in its fixed order, the main loop that paces the access
// cycle and watches the keyboard, and the end with its clean-ups. Application thread
// only.
#pragma once

#include <cstdint>

namespace orvane {

// Starts the program, runs its main loop until a key or a close request arrives,
// and ends the process through end_program. Never returns.
[[noreturn]] void run_orvane();

// Runs the exit clean-ups, newest first, and ends the process with the exit code.
[[noreturn]] void end_program(std::int32_t exit_code);

}  // namespace orvane
