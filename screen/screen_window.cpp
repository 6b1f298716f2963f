// The screen window's portable side: the title buffer, open_screen and close_screen,
// the window thread with its cycle, and the requests that the application thread
// hands to it (a new caption, the bell, rows to show). Everything here runs on the
// application thread except window_main, the window thread's own (the exchange
// with the window that it makes on each cycle is window_exchange.cpp).
//
// The window thread sleeps in its back-end's wait until the window system has
// events or window_wake() is signalled, and it makes no window-system call while it
// holds the screen lock: under the lock it only queues the keys that the events
// brought and copies out the rows to show; it sends them after letting go.
#include "screen/screen_window.h"

#include "common/leavable_thread.h"
#include "screen/close_signals.h"
#include "screen/screen.h"
#include "screen/screen_backend.h"
#include "screen/screen_record.h"
#include "screen/wake_event.h"
#include "screen/window_platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace orvane::screen {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t title_capacity = 127;
constexpr auto bell_length = std::chrono::milliseconds(250);
// How long open_screen waits for a window thread's ready report. A server that
// takes the connection and never answers would keep Xlib waiting for ever; after
// this the screen counts as refused and the program goes on without it.
constexpr auto ready_time_limit = std::chrono::seconds(5);

// The caption; the window thread gets copies of it, never the buffer itself.
std::string title_buffer;
bool title_ever_set = false;

std::atomic<bool> connection_lost{false};

// What the application thread and the window thread of one open screen share. Held
// by both: a window thread that open_screen or close_screen gave up on keeps it (and
// the record it was given) until it ends, if it ever does.
struct WindowControl {
    enum class Phase { starting, ready, ended };

    LeavableThread thread;  // the application thread's handle on the window thread
    std::mutex mutex;       // guards phase, given_up and the caption request
    std::condition_variable changed;
    Phase phase = Phase::starting;
    bool was_ready = false;  // the window came up, even if it has ended since
    bool given_up = false;   // open_screen or close_screen stopped waiting for the thread
    bool title_pending = false;
    std::string title_request;
    std::atomic<int> bells_wanted{0};
    // The record of a window thread given up on: freed with the last holder.
    std::unique_ptr<ScreenRecord> orphan;
};

std::shared_ptr<WindowControl> window_control;  // the open screen's, or empty
std::unique_ptr<ScreenRecord> open_record;      // what open_screen_record points to

// Reports the thread's phase to open_screen, set_window_title and close_screen.
// False when open_screen has given up waiting, so that a late window goes again.
bool set_phase(WindowControl& control, WindowControl::Phase phase) {
    bool wanted = true;
    {
        const std::lock_guard<std::mutex> guard(control.mutex);
        if (phase == WindowControl::Phase::ready && control.given_up) {
            wanted = false;
        } else {
            control.phase = phase;
            if (phase == WindowControl::Phase::ready) control.was_ready = true;
        }
    }
    control.changed.notify_all();
    application_wake().signal();
    return wanted;
}

// Called with control.mutex held, once the application thread waits for the thread
// no longer: the thread keeps the record until it ends, if it ever does.
void leave_behind(WindowControl& control, std::unique_ptr<ScreenRecord> screen) {
    control.given_up = true;
    control.orphan = std::move(screen);
    control.thread.leave();
}

void take_title_request(ScreenRecord& screen, const ScreenBackend& backend, WindowControl& control) {
    std::string title;
    {
        const std::lock_guard<std::mutex> guard(control.mutex);
        if (!control.title_pending) return;
        title = control.title_request;
    }
    backend.set_title(screen, title.c_str());
    {
        const std::lock_guard<std::mutex> guard(control.mutex);
        control.title_pending = false;
    }
    control.changed.notify_all();
}

// Sounds one wanted bell when the last one has had its length; the milliseconds
// until the next may sound, or -1 when none is wanted.
int ring_wanted_bells(ScreenRecord& screen, WindowControl& control, Clock::time_point& next_bell) {
    if (control.bells_wanted.load() <= 0) return -1;
    const auto now = Clock::now();
    if (now >= next_bell) {
        control.bells_wanted.fetch_sub(1);
        screen.backend->sound_bell(screen);
        next_bell = now + bell_length;
        if (control.bells_wanted.load() <= 0) return -1;
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next_bell - now).count());
}

// The window thread: starts the back-end, reports, then handles events and shows
// rows until close_screen (or a lost connection) clears the running flag.
void window_main(std::shared_ptr<WindowControl> control, ScreenRecord& screen, const ScreenBackend& backend,
                 std::string title) {
    if (!backend.start(screen, title.c_str())) {
        set_phase(*control, WindowControl::Phase::ended);
        return;
    }
    screen.active = true;
    if (!set_phase(*control, WindowControl::Phase::ready)) {
        backend.stop(screen);
        set_phase(*control, WindowControl::Phase::ended);
        return;
    }

    auto next_bell = Clock::now();
    while (screen.running.load()) {
        backend.handle_events(screen);
        exchange_with_window(screen);
        if (!screen.running.load()) break;
        const int timeout = ring_wanted_bells(screen, *control, next_bell);
        take_title_request(screen, backend, *control);
        if (!screen.running.load()) break;
        backend.wait(screen, window_wait_limit(screen, timeout));
    }
    backend.stop(screen);
    set_phase(*control, WindowControl::Phase::ended);
}

enum class Attempt { ready, refused, given_up };

// Starts backend on a window thread of its own and waits for its report, at most
// ready_time_limit, and no longer once a close signal has come. A thread that does
// not report in time is left to itself with the record (the program's end takes it
// away): screen is then empty.
Attempt try_backend(std::unique_ptr<ScreenRecord>& screen, const ScreenBackend& backend) {
    auto control = std::make_shared<WindowControl>();
    screen->backend = &backend;
    screen->running.store(true);
    ScreenRecord& record = *screen;
    if (!control->thread.start(
            [control, &record, &backend, title = title_buffer] { window_main(control, record, backend, title); })) {
        screen->running.store(false);
        screen->backend = nullptr;
        return Attempt::refused;
    }
    const auto end = Clock::now() + ready_time_limit;
    bool ready = false;
    for (;;) {
        // Taken before the checks, so that a report or a signal after them ends the
        // wait at once.
        application_wake().clear();
        std::unique_lock<std::mutex> guard(control->mutex);
        if (control->phase != WindowControl::Phase::starting) {
            ready = control->was_ready;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || close_signal_pending()) {
            screen->running.store(false);
            leave_behind(*control, std::move(screen));
            return Attempt::given_up;
        }
        guard.unlock();
        application_wake().wait(static_cast<int>(left));
    }
    if (!ready) {
        control->thread.finish_within(std::chrono::milliseconds(-1));
        screen->running.store(false);
        screen->backend = nullptr;
        return Attempt::refused;
    }
    window_control = std::move(control);
    return Attempt::ready;
}

// The program file's name without its folder and without its last extension.
std::string default_title() {
    std::string name = program_file_path();
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    // A name that is nothing but a dot and an extension keeps it: cutting would
    // leave no caption at all.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name.substr(0, title_capacity);
}

bool accepted_depth(std::int32_t depth) {
    return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

}  // namespace

void set_window_title(std::string_view title) {
    // The buffer is a C string: a zero byte ends the caption.
    title = title.substr(0, std::min(title.find('\0'), title_capacity));
    title_buffer.assign(title);
    title_ever_set = true;
    WindowControl* control = window_control.get();
    if (control == nullptr) return;
    std::unique_lock<std::mutex> wait(control->mutex);
    if (control->phase != WindowControl::Phase::ready) return;
    control->title_request = title_buffer;
    control->title_pending = true;
    window_wake().signal();
    control->changed.wait(wait,
                          [&] { return !control->title_pending || control->phase == WindowControl::Phase::ended; });
    control->title_pending = false;
}

int open_screen(std::int32_t width, std::int32_t height, std::int32_t depth, std::int32_t pages, std::int32_t flags,
                std::int32_t refresh_rate) {
    // Before the first access can start: a close order that arrives while a file is
    // being rewritten must wait for the rewrite instead of ending the process in it.
    install_close_signal_handlers();
    if (width < 1 || height < 1 || !accepted_depth(depth)) return 1;
    if (pages < 1) pages = 1;
    close_screen();
    prepare_window_system();

    std::unique_ptr<ScreenRecord> screen = build_screen_record(width, height, depth, pages);
    if (screen == nullptr) return 1;
    if (!title_ever_set) title_buffer = default_title();
    screen->no_switch = (flags & screen_flag_no_switch) != 0;

    // Every back-end with the refresh rate asked for, then with 0; then all of them
    // again in the other mode (full screen or window).
    bool full_screen = (flags & screen_flag_full_screen) != 0;
    // A window thread that never reported ends the search: every other back-end
    // would meet the same silent server, and a close request must not wait for them.
    Attempt attempt = Attempt::refused;
    for (int pass = 0; pass < 2 && attempt == Attempt::refused; ++pass, full_screen = !full_screen) {
        for (const ScreenBackend* const* backend = screen_backends();
             *backend != nullptr && attempt == Attempt::refused; ++backend) {
            const int rates[] = {refresh_rate, 0};
            for (int i = 0; i < (refresh_rate == 0 ? 1 : 2) && attempt == Attempt::refused; ++i) {
                screen->full_screen = full_screen;
                screen->refresh_rate = rates[i];
                attempt = try_backend(screen, **backend);
            }
        }
    }
    if (attempt != Attempt::ready) return 1;

    screen->text.cursor_row = 1;
    screen->text.cursor_column = 1;
    screen->text.foreground = screen->default_foreground;
    screen->text.background = 0;
    open_record = std::move(screen);
    open_screen_record = open_record.get();

    // The application runs close_screen among its own clean-ups; this one also puts
    // the display mode back for a program that ends without them.
    static const bool registered = std::atexit(close_screen) == 0;
    (void)registered;
    return 0;
}

namespace {

// The window thread of a screen closed for the process's end, once it has given back
// what others see: it and what it holds stay as they are until the process ends.
std::shared_ptr<WindowControl> left_for_exit;

// Waits, within the platform's limit, until the window thread reports that it has
// ended.
void wait_for_end(WindowControl& control) {
    std::unique_lock<std::mutex> guard(control.mutex);
    const auto ended = [&] { return control.phase == WindowControl::Phase::ended; };
    const std::chrono::milliseconds limit = window_stop_time_limit();
    if (limit.count() < 0) {
        control.changed.wait(guard, ended);
    } else {
        control.changed.wait_for(guard, limit, ended);
    }
}

struct Closing {
    std::unique_ptr<ScreenRecord> screen;
    std::shared_ptr<WindowControl> control;
};

// Takes the open screen off the application's hands and tells its window thread to
// stop; empty when no screen is open.
Closing begin_close(bool process_ends) {
    Closing closing{std::move(open_record), std::move(window_control)};
    if (closing.screen == nullptr) return closing;
    open_screen_record = nullptr;
    closing.screen->process_ends.store(process_ends);
    closing.screen->running.store(false);
    window_wake().signal();
    return closing;
}

}  // namespace

void close_screen_for_exit() {
    Closing closing = begin_close(true);
    if (closing.screen == nullptr || closing.control == nullptr) return;
    WindowControl& control = *closing.control;
    wait_for_end(control);
    // Ended or not, the thread is not waited for further: neither its last return
    // nor the memory that the record still holds is anything another program sees.
    // Kept reachable, so that a leak check at the end finds nothing lost.
    const std::lock_guard<std::mutex> guard(control.mutex);
    leave_behind(control, std::move(closing.screen));
    left_for_exit = std::move(closing.control);
}

void close_screen() {
    Closing closing = begin_close(false);
    const std::shared_ptr<WindowControl>& control = closing.control;
    if (closing.screen == nullptr || control == nullptr || control->thread.finish_within(window_stop_time_limit()))
        return;
    const std::lock_guard<std::mutex> guard(control->mutex);
    // Ended just now: all that is left of the thread is its return.
    if (control->phase == WindowControl::Phase::ended) {
        control->thread.finish_within(std::chrono::milliseconds(-1));
        return;
    }
    // The server has stopped answering: the program ends without its window being
    // taken down, which the server does when the connection goes.
    leave_behind(*control, std::move(closing.screen));
}

void ring_bell() {
    if (window_control == nullptr) return;
    window_control->bells_wanted.fetch_add(1);
    window_wake().signal();
}

void wake_window() {
    if (window_control != nullptr) window_wake().signal();
}

bool screen_connection_lost() { return connection_lost.load(); }

void report_connection_lost() { connection_lost.store(true); }

}  // namespace orvane::screen
