// The screen window's portable side: the title buffer, open_screen and close_screen,
// the window thread with its presentation cycle, and the requests that the
// application thread hands to it (a new caption, the bell). Everything here runs on
// the application thread except window_main, the window thread's own procedure.
#include "screen/close_signals.h"
#include "screen/screen.h"
#include "screen/screen_backend.h"
#include "screen/screen_record.h"
#include "screen/screen_window.h"
#include "screen/window_platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace orvane::screen {

namespace {

constexpr std::size_t title_capacity = 127;
constexpr auto cycle_pause = std::chrono::milliseconds(10);

// The caption; the window thread gets copies of it, never the buffer itself.
std::string title_buffer;
bool title_ever_set = false;

std::atomic<bool> connection_lost{false};

// What the application thread and the window thread of one open screen share.
struct WindowControl {
    enum class Phase { starting, ready, ended };

    std::thread thread;
    std::mutex mutex;  // guards phase and the caption request
    std::condition_variable changed;
    Phase phase = Phase::starting;
    bool was_ready = false;  // the window came up, even if it has ended since
    bool title_pending = false;
    std::string title_request;
    std::atomic<bool> bell_requested{false};
};

WindowControl* window_control = nullptr;  // the open screen's, or nullptr

void set_phase(WindowControl& control, WindowControl::Phase phase) {
    {
        const std::lock_guard<std::mutex> guard(control.mutex);
        control.phase = phase;
        if (phase == WindowControl::Phase::ready) control.was_ready = true;
    }
    control.changed.notify_all();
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

// The window thread: starts the back-end, reports, then runs presentation cycles
// until close_screen (or a lost connection) clears the running flag.
void window_main(ScreenRecord& screen, const ScreenBackend& backend, std::string title, WindowControl& control) {
    if (!backend.start(screen, title.c_str())) {
        set_phase(control, WindowControl::Phase::ended);
        return;
    }
    screen.active = true;
    set_phase(control, WindowControl::Phase::ready);

    while (screen.running.load()) {
        {
            const std::lock_guard<std::mutex> guard(screen_lock());
            // A full-screen picture that is not in front has no display to go to; its
            // rows stay flagged until the program is active again.
            if (!(screen.full_screen && !screen.active)) backend.present(screen);
            backend.handle_events(screen);
            if (control.bell_requested.exchange(false) && screen.running.load()) sound_bell(screen);
        }
        if (!screen.running.load()) break;
        take_title_request(screen, backend, control);
        // A caption request cuts the pause short, so set_window_title returns at once.
        std::unique_lock<std::mutex> wait(control.mutex);
        control.changed.wait_for(wait, cycle_pause, [&] { return control.title_pending; });
    }
    backend.stop(screen);
    set_phase(control, WindowControl::Phase::ended);
}

// Starts backend on a window thread of its own; true once its window is ready.
bool try_backend(ScreenRecord& screen, const ScreenBackend& backend) {
    auto control = std::make_unique<WindowControl>();
    screen.backend = &backend;
    screen.running.store(true);
    try {
        control->thread =
            std::thread(window_main, std::ref(screen), std::cref(backend), title_buffer, std::ref(*control));
    } catch (const std::system_error&) {
        screen.running.store(false);
        screen.backend = nullptr;
        return false;
    }
    bool ready = false;
    {
        std::unique_lock<std::mutex> wait(control->mutex);
        control->changed.wait(wait, [&] { return control->phase != WindowControl::Phase::starting; });
        ready = control->was_ready;
    }
    if (!ready) {
        control->thread.join();
        screen.running.store(false);
        screen.backend = nullptr;
        return false;
    }
    window_control = control.release();
    return true;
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
    WindowControl* control = window_control;
    if (control == nullptr) return;
    std::unique_lock<std::mutex> wait(control->mutex);
    if (control->phase != WindowControl::Phase::ready) return;
    control->title_request = title_buffer;
    control->title_pending = true;
    control->changed.notify_all();
    control->changed.wait(
        wait, [&] { return !control->title_pending || control->phase == WindowControl::Phase::ended; });
    control->title_pending = false;
}

int open_screen(std::int32_t width, std::int32_t height, std::int32_t depth, std::int32_t pages,
                std::int32_t flags, std::int32_t refresh_rate) {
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
    bool opened = false;
    for (int pass = 0; pass < 2 && !opened; ++pass, full_screen = !full_screen) {
        for (const ScreenBackend* const* backend = screen_backends; *backend != nullptr && !opened; ++backend) {
            const int rates[] = {refresh_rate, 0};
            for (int i = 0; i < (refresh_rate == 0 ? 1 : 2) && !opened; ++i) {
                screen->full_screen = full_screen;
                screen->refresh_rate = rates[i];
                opened = try_backend(*screen, **backend);
            }
        }
    }
    if (!opened) return 1;

    screen->text.cursor_row = 1;
    screen->text.cursor_column = 1;
    screen->text.foreground = screen->default_foreground;
    screen->text.background = 0;
    open_screen_record = screen.release();

    // The application runs close_screen among its own clean-ups; this one also puts
    // the display mode back for a program that ends without them.
    static const bool registered = std::atexit(close_screen) == 0;
    (void)registered;
    return 0;
}

void close_screen() {
    ScreenRecord* screen = open_screen_record;
    if (screen == nullptr) return;
    WindowControl* control = window_control;
    screen->running.store(false);
    if (control != nullptr) {
        control->changed.notify_all();
        if (control->thread.joinable()) control->thread.join();
        delete control;
    }
    window_control = nullptr;
    open_screen_record = nullptr;
    delete screen;
}

void ring_bell() {
    if (window_control != nullptr) window_control->bell_requested.store(true);
}

bool screen_connection_lost() { return connection_lost.load(); }

void report_connection_lost() { connection_lost.store(true); }

}  // namespace orvane::screen
