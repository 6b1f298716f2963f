#include "app/program_flow.h"

#include "app/access_cycle.h"
#include "app/app_state.h"
#include "app/command_line.h"
#include "app/exit_cleanups.h"
#include "app/file_layer.h"
#include "app/platform.h"
#include "app/random_source.h"
#include "app/seconds_clock.h"
#include "app/settings_file.h"
#include "app/status_display.h"
#include "common/error_line.h"
#include "screen/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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

// Answers what the command line asks and ends there, or goes to the folder it
// names: from then on that is the working directory, as if the program had been
// started in it.
void follow_command_line(const std::vector<std::string>& arguments) {
    const CommandLine asked = read_command_line(arguments);
    switch (asked.ask) {
    case CommandLine::Ask::run: break;
    case CommandLine::Ask::help: show_command_line_text(usage_text(where_the_manual_is()), false); end_program(0);
    case CommandLine::Ask::version: show_command_line_text(version_text(), false); end_program(0);
    case CommandLine::Ask::refused: show_command_line_text(asked.refusal + "\n", true); end_program(2);
    }
    if (asked.folder.empty()) return;
    std::string why;
    if (!enter_folder(asked.folder, why)) {
        show_command_line_text("orvane: can not work in " + asked.folder + ": " + why + "\n", true);
        end_program(2);
    }
}

}  // namespace

void run_orvane(const std::vector<std::string>& arguments) {
    prepare_process();
    follow_command_line(arguments);
    set_extended_precision();
    seed_random(seconds_clock());
    app_state.access_interval = load_access_interval();
    // Nothing else would tell: the window shows no interval, and rewriting on every
    // pass looks like any other run from outside.
    if (app_state.access_interval <= 0) {
        write_error_line(
            "orvane: Orvane.ini gives no interval: rewriting on every pass; write the seconds into Orvane.ini\n");
    }
    // Before the window thread exists: the working directory is the whole process's.
    let_go_of_drive_folder();
    // Two programs taking turns at the same files would each find the other's
    // letters there and take the folder for another drive's.
    if (!claim_drive_folder()) {
        write_error_line("orvane: another Orvane already keeps this folder awake: " + app_state.drive_folder + "\n");
        end_program(0);
    }
    screen::set_window_title(window_title);
    screen::open_screen(screen_width, screen_height, screen_depth, 0, 0, 0);
    // Registered whether or not the screen opened: the close does nothing without
    // one, and registering here puts it ahead of the file layer's clean-up. The
    // process ends right after it (end_program).
    register_exit_cleanup(screen::close_screen_for_exit);
    app_state.file_index = 1;
    // The folder's row first: once the banner shows, so does it.
    show_drive_rows(app_state.drive_folder);
    draw_banner();

    for (;;) {
        if (access_cycle_tick()) {
            show_drive_rows(app_state.drive_folder);
            show_access_count(access_count());
        }
        if (key_ends_pass()) break;
    }
    // A lost window-system connection arrives as a close request; it is not a
    // normal end, so it says so in the exit code.
    end_program(screen::screen_connection_lost() ? 1 : 0);
}

void end_program(std::int32_t exit_code) {
    run_exit_cleanups();
    // Everything another program can see is done by now: the window is gone, the
    // display mode and the saver are back, the files are closed. What exit would do
    // besides (the libraries' destructors, freeing what the process is about to let
    // go of anyway) only holds up the end, and while a window thread that could not
    // be waited for may still be inside Xlib, its exit clean-up would pull the
    // library away under that thread. So the process ends here, once its streams
    // are flushed.
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // What the leak check would have done at exit.
    __lsan_do_leak_check();
#endif
    end_process_now(exit_code);
}

}  // namespace orvane
