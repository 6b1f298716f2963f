#include "app/program_flow.h"

#include "app/access_cycle.h"
#include "app/app_state.h"
#include "app/exit_cleanups.h"
#include "app/file_layer.h"
#include "app/platform.h"
#include "app/random_source.h"
#include "app/seconds_clock.h"
#include "app/settings_file.h"
#include "app/status_display.h"
#include "screen/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace orvane {

namespace {

constexpr std::int32_t screen_width = 320;
constexpr std::int32_t screen_height = 64;
constexpr std::int32_t screen_depth = 24;
constexpr std::int32_t pass_pause_ms = 23;

// Whole milliseconds from now until the seconds clock has passed moment; 0 when it
// has already.
std::int32_t milliseconds_past(double moment) {
    const double left = (moment - seconds_clock()) * 1000.0;
    if (!(left >= 0.0)) return 0;
    if (left >= static_cast<double>(std::numeric_limits<std::int32_t>::max() - 1)) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(std::floor(left)) + 1;
}

// The rest of one pass: the pass pause, and beyond it, while no access can fall
// due, a wait that a key or a close request ends. An entry that polls as the empty
// key string (a typed NUL) ends the wait too; the rest of the pause is then slept,
// so that two passes are never closer than the pass pause.
bool key_ends_pass() {
    const double pause_end = seconds_clock() + pass_pause_ms / 1000.0;
    screen::wait_for_key(milliseconds_past(std::max(pause_end, next_access_due())));
    if (!screen::poll_key().empty()) return true;
    screen::pause(milliseconds_past(pause_end));
    return false;
}

}  // namespace

void run_orvane() {
    prepare_process();
    set_extended_precision();
    seed_random(seconds_clock());
    app_state.access_interval = load_access_interval();
    // Before the window thread exists: the working directory is the whole process's.
    let_go_of_drive_folder();
    screen::set_window_title(window_title);
    screen::open_screen(screen_width, screen_height, screen_depth, 0, 0, 0);
    // Registered whether or not the screen opened: close_screen does nothing without
    // one, and registering here puts it ahead of the file layer's clean-up.
    register_exit_cleanup(screen::close_screen);
    app_state.file_index = 1;
    draw_banner();

    for (;;) {
        if (access_cycle_tick()) show_access_count(access_count());
        if (key_ends_pass()) break;
    }
    // A lost window-system connection arrives as a close request; it is not a
    // normal end, so it says so in the exit code.
    end_program(screen::screen_connection_lost() ? 1 : 0);
}

void end_program(std::int32_t exit_code) {
    run_exit_cleanups();
    if (screen::window_thread_left_behind()) {
        std::fflush(nullptr);
        std::_Exit(exit_code);
    }
    std::exit(exit_code);
}

}  // namespace orvane
