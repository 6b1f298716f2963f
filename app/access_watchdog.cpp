#include "app/access_watchdog.h"

#include "app/platform.h"
#include "common/error_line.h"
#include "common/leavable_thread.h"
#include "screen/screen.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;

// How often a long access looks for a close request, and how long the last steps
// (the line on standard error, the screen's close) may take before the process ends
// without them: the X server then takes the window and gives the saver back itself
// as the connection drops with the process.
constexpr auto request_check_interval = std::chrono::milliseconds(100);
constexpr auto last_steps_limit = std::chrono::milliseconds(500);

constexpr char drive_message[] = "orvane: the drive did not answer for 5 seconds; ended without waiting for it\n";

// Why the watchdog shares nothing unguarded with the application thread:
//  - What it reads of the rest of the program (the screen record and its key queue
//    through close_request_waiting, the count of close signals) the application
//    thread writes only outside an access. The watch mutex orders those writes with
//    the watchdog's reads: begin_watched_access takes it after the last write before
//    the access; the watchdog reads only while it holds the mutex and sees that same
//    access under way; end_watched_access takes it before the application thread
//    writes anything again. The key queue's other writer, the window thread, works
//    on it under the screen lock, which the query takes too (without waiting).
//  - To end the program the watchdog sets `ending` under the mutex before it lets
//    go of it, and end_watched_access waits for the process to end rather than
//    return, so the application thread never touches the screen beside the close
//    that the watchdog runs. Until then it does file work only, which the watchdog
//    leaves alone: the open file is neither flushed nor closed, since on a drive
//    that does not answer either would wait as the access does.
struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool under_way = false;
    std::uint64_t access = 0;  // raised at every begin, so that each access is timed on its own
    Clock::time_point began;
    bool ending = false;
};

Watch* watch = nullptr;  // application thread only; the object itself is shared under its mutex
bool watch_unavailable = false;

// The two last steps run on threads of their own, as either may wait on something
// that does not answer (standard error on the same drive, an X server that hangs).
[[noreturn]] void end_without_the_drive() {
    LeavableThread line;
    LeavableThread close;
    // A step that gets no thread is left out: the process ends without it.
    line.start([] { write_error_line(drive_message); });
    close.start([] { screen::close_screen_for_exit(); });
    const auto end = Clock::now() + last_steps_limit;
    for (LeavableThread* step : {&line, &close}) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        step->finish_within(std::max(left, std::chrono::milliseconds(0)));
    }
    end_process_now(1);
}

void watch_accesses(Watch& w) {
    std::unique_lock<std::mutex> hold(w.mutex);
    for (;;) {
        w.changed.wait(hold, [&] { return w.under_way; });
        const std::uint64_t access = w.access;
        const auto over = [&] { return !w.under_way || w.access != access; };
        if (w.changed.wait_until(hold, w.began + drive_answer_limit, over)) continue;
        // The access has lasted the limit: the application thread is held in the
        // drive and looks at no close request meanwhile.
        while (!over()) {
            if (screen::close_request_waiting()) {
                w.ending = true;
                hold.unlock();
                end_without_the_drive();
            }
            w.changed.wait_for(hold, request_check_interval, over);
        }
    }
}

Watch* the_watch() {
    if (watch != nullptr || watch_unavailable) return watch;
    auto created = std::make_unique<Watch>();
    try {
        std::thread(watch_accesses, std::ref(*created)).detach();
    } catch (const std::system_error&) {
        watch_unavailable = true;
        return nullptr;
    }
    // Lives as long as its thread, which runs until the process ends.
    watch = created.release();
    return watch;
}

}  // namespace

void begin_watched_access() {
    // After the_watch, so that the watchdog's thread, started from this one, does
    // not inherit the shield.
    Watch* w = the_watch();
    shield_from_close_signals(true);
    if (w == nullptr) return;
    {
        const std::lock_guard<std::mutex> hold(w->mutex);
        w->under_way = true;
        ++w->access;
        w->began = Clock::now();
    }
    w->changed.notify_all();
}

void end_watched_access() {
    Watch* w = watch;
    if (w == nullptr) {
        shield_from_close_signals(false);
        return;
    }
    {
        std::unique_lock<std::mutex> hold(w->mutex);
        // Should the watchdog be ending the program already, this wait ends with
        // the process.
        w->changed.wait(hold, [w] { return !w->ending; });
        w->under_way = false;
    }
    w->changed.notify_all();
    // A close signal that no other thread could take (none unblocked) arrives now.
    shield_from_close_signals(false);
}

}  // namespace orvane
