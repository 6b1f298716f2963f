// The watchdog of the drive accesses. A drive that stops answering (a NAS gone away
// on a hard mount, a stalled USB bridge) holds the application thread inside one
// system call for as long as it likes, and nothing looks at a close request
// meanwhile. Once an access has lasted drive_answer_limit, the watchdog looks for one
// itself, ten times a second, and on finding it ends the program at once with exit
// code 1: the window goes, the screen saver comes back, and standard error says
// why. An access that ends sooner is always waited for, so that a close request
// never tears a file on a drive that answers. Application thread, except for the
// watchdog's own thread.
#pragma once

#include <chrono>

namespace orvane {

inline constexpr std::chrono::seconds drive_answer_limit{5};

// Around the file work of each access. The first begin starts the watchdog's
// thread; where no thread can be had, accesses go unwatched. Between the two the
// application thread must not touch the screen, and takes no close signal (see
// shield_from_close_signals): the close requests are the watchdog's to look at.
// Once the watchdog has begun to end the program, end_watched_access never
// returns: the process ends beside it.
void begin_watched_access();
void end_watched_access();

}  // namespace orvane
