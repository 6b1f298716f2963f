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

#include "common/error_line.h"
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
// How long open_screen waits for a window thread that hears nothing from its window
// system. A server that takes the connection and never answers would keep Xlib
// waiting for ever: after this the program goes on without the window, which still
// comes should the server answer after all. A server that answers slowly (a long
// network link, a starved machine) is waited for as long as it keeps answering.
constexpr auto answer_time_limit = std::chrono::seconds(5);

constexpr char no_window_line[] = "orvane: no window could be opened; going on without one\n";
constexpr char unanswered_line[] =
    "orvane: the window system has not answered for 5 seconds; going on without a window until it does\n";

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
    // While the back-end starts: when the thread last heard from the window system,
    // as a count of Clock's ticks. open_screen's wait counts from it.
    std::atomic<Clock::rep> last_answer{0};
    // The record of a window thread given up on: freed with the last holder.
    std::unique_ptr<ScreenRecord> orphan;
};

std::shared_ptr<WindowControl> window_control;  // the open screen's, or empty
std::unique_ptr<ScreenRecord> open_record;      // what open_screen_record points to

// The window thread's own control while its back-end starts, for
// note_window_system_answered; empty on every other thread.
thread_local WindowControl* starting_control = nullptr;

// Why the window could not be had, as the first back-end that knew it noted it.
std::mutex no_window_mutex;
std::string why_no_window;
bool no_window_told = false;

// Application thread: says once in the process that the program goes on without a
// window, in line, or with noted_first in what a back-end noted, if one did.
void tell_no_window(std::string_view line, bool noted_first) {
    const std::lock_guard<std::mutex> guard(no_window_mutex);
    if (no_window_told) return;
    no_window_told = true;
    write_error_line(noted_first && !why_no_window.empty() ? std::string_view(why_no_window) : line);
}

// Reports the thread's phase to open_screen, set_window_title and close_screen.
// False when the screen was closed, or a close signal ended open_screen's wait,
// while the thread was starting, so that a late window goes again.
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
    starting_control = control.get();
    const bool started = backend.start(screen, title.c_str());
    starting_control = nullptr;
    if (!started) {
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

// ready: the window is up. refused: the back-end declined. unanswered: the window
// system has not answered for answer_time_limit; the thread goes on starting and
// becomes the open screen's. given_up: a close signal came first; the thread is left
// to itself with the record (the program's end takes it away) and screen is empty.
enum class Attempt { ready, refused, unanswered, given_up };

// Starts backend on a window thread of its own and waits for its report, for as long
// as the window system keeps answering the thread, and no longer once a close signal
// has come.
Attempt try_backend(std::unique_ptr<ScreenRecord>& screen, const ScreenBackend& backend) {
    auto control = std::make_shared<WindowControl>();
    screen->backend = &backend;
    screen->running.store(true);
    ScreenRecord& record = *screen;
    control->last_answer.store(Clock::now().time_since_epoch().count());
    if (!control->thread.start(
            [control, &record, &backend, title = title_buffer] { window_main(control, record, backend, title); })) {
        screen->running.store(false);
        screen->backend = nullptr;
        return Attempt::refused;
    }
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
        if (close_signal_pending()) {
            screen->running.store(false);
            leave_behind(*control, std::move(screen));
            return Attempt::given_up;
        }
        const Clock::time_point heard{Clock::duration(control->last_answer.load())};
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(heard + answer_time_limit - Clock::now()).count();
        if (left <= 0) {
            // Kept: should the window come after all, it is the open screen's.
            window_control = std::move(control);
            return Attempt::unanswered;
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
    // A window thread that does not report ends the search: every other back-end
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
    if (attempt == Attempt::given_up) return 1;
    if (attempt == Attempt::refused) {
        tell_no_window(no_window_line, true);
        return 1;
    }

    // Also while the window has not come: what is drawn meanwhile shows when it does.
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
    if (attempt == Attempt::unanswered) {
        tell_no_window(unanswered_line, false);
        return 1;
    }
    return 0;
}

namespace {

// The window thread of a screen closed for the process's end, once it has given back
// what others see: it and what it holds stay as they are until the process ends.
std::shared_ptr<WindowControl> left_for_exit;

// Waits, within the platform's limit, until the window thread reports that it has
// ended. One still starting is not waited for: what it has made so far goes with
// the process's connection.
void wait_for_end(WindowControl& control) {
    std::unique_lock<std::mutex> guard(control.mutex);
    const auto ended = [&] { return control.phase != WindowControl::Phase::ready; };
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

void note_window_system_answered() {
    if (starting_control != nullptr) starting_control->last_answer.store(Clock::now().time_since_epoch().count());
}

void note_why_no_window(std::string_view line) {
    const std::lock_guard<std::mutex> guard(no_window_mutex);
    if (why_no_window.empty()) why_no_window = line;
}

void report_connection_lost() { connection_lost.store(true); }

}  // namespace orvane::screen
