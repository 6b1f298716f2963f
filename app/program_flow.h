// The program flow: start-up in its fixed order, the main loop that paces the access
// cycle and watches the keyboard, and the end with its clean-ups. Application thread
// only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// Starts the program with the arguments that follow its name (app/command_line.h:
// none, or the folder to work in), runs its main loop until a key or a close
// request arrives, and ends the process through end_program. Never returns. What
// only asks (the usage, the version) or is refused ends there, exit code 0 or 2,
// before anything is read or written.
[[noreturn]] void run_orvane(const std::vector<std::string>& arguments);

// Runs the exit clean-ups, newest first, and ends the process with the exit code.
[[noreturn]] void end_program(std::int32_t exit_code);

}  // namespace orvane
