// The close-order signals. The handler only counts and wakes the application
// thread's waits, both async-signal-safe; the key poll turns each counted signal
// into one close request.
#include "screen/close_signals.h"

#include "screen/wake_event.h"

#include <atomic>
#include <csignal>

namespace orvane::screen {

namespace {

std::atomic<unsigned> signals_received{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the signal handler needs a lock-free counter");
// Raised by the application thread's polls; read by close_request_waiting too,
// which may run on another thread.
std::atomic<unsigned> signals_taken{0};

extern "C" void count_close_signal(int) {
    signals_received.fetch_add(1, std::memory_order_relaxed);
    application_wake().signal();
}

}  // namespace

void install_close_signal_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Made before a handler can run: the handler must never be what constructs it.
    application_wake();
    window_wake();
    struct sigaction action {};
    action.sa_handler = count_close_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction previous {};
        if (sigaction(signal_number, nullptr, &previous) != 0) continue;
        if (previous.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
}

bool close_signal_pending() {
    return signals_received.load(std::memory_order_relaxed) != signals_taken.load(std::memory_order_relaxed);
}

bool take_close_signal() {
    if (!close_signal_pending()) return false;
    signals_taken.fetch_add(1, std::memory_order_relaxed);
    return true;
}

}  // namespace orvane::screen
