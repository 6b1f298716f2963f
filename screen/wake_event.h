// Internal to screen/: the two wake-ups that let the facility's threads sleep until
// something happens. The window thread's wake-up ends its wait for window events
// (rows drawn, a caption, the bell, close_screen); the application thread's one ends
// its waits for a key, a close request or the window's ready report. Any thread may
// signal either, and on Linux a signal handler may too.
#pragma once

namespace orvane::screen {

#if defined(_WIN32)
using WakeHandle = void*;  // an auto-reset event (a HANDLE)
#else
using WakeHandle = int;  // an eventfd, or the read end of a pipe
#endif

class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Any thread; async-signal-safe on Linux. Signals that come before a wait
    // takes them count as one.
    void signal() noexcept;
    // Waits until signalled or timeout_ms have passed (negative: no limit) and takes
    // the signal. True when it was signalled.
    bool wait(int timeout_ms) noexcept;
    // Takes a waiting signal without waiting for one.
    void clear() noexcept;
    // For a platform wait that watches it beside its own (poll on the X connection,
    // MsgWaitForMultipleObjects); invalid (-1 or nullptr) when none could be made.
    WakeHandle handle() const noexcept { return handle_; }
    // Whether handle() is one: without it nothing ends a platform wait early.
    bool valid() const noexcept;

private:
    WakeHandle handle_;
#if !defined(_WIN32)
    int write_end_ = -1;  // the pipe's write end; -1 for an eventfd
#endif
};

// Made on first use. install_close_signal_handlers makes both before a handler can
// run, so that no handler is the one to construct them.
WakeEvent& window_wake();
WakeEvent& application_wake();

}  // namespace orvane::screen
