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

#include <cstdlib>

namespace orvane {

namespace {

constexpr std::int32_t screen_width = 320;
constexpr std::int32_t screen_height = 64;
constexpr std::int32_t screen_depth = 24;
constexpr std::int32_t pass_pause_ms = 23;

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
        screen::pause(pass_pause_ms);
        if (!screen::poll_key().empty()) break;
    }
    // A lost window-system connection arrives as a close request; it is not a
    // normal end, so it says so in the exit code.
    end_program(screen::screen_connection_lost() ? 1 : 0);
}

void end_program(std::int32_t exit_code) {
    run_exit_cleanups();
    std::exit(exit_code);
}

}  // namespace orvane
