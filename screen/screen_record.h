// Internal to screen/: the record of the open screen, the screen lock and the
// depth table. The record is built by open_screen on the application thread,
// shared with the window thread under the screen lock, and freed by close_screen.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::screen {

struct ScreenBackend;

// What a back-end keeps for its window beside the record: each back-end derives its
// own state from this, made by its start and freed with the record's pointer.
struct BackendState {
    virtual ~BackendState() = default;
};

// Text cursor, colours, print area and the owed scroll of the open screen.
struct TextState {
    int cursor_row = 1;     // 1-based
    int cursor_column = 1;  // 1-based
    std::uint32_t foreground = 0xFFFFFFFF;
    std::uint32_t background = 0;
    int first_row = 1;  // print area, 1-based, inclusive
    int last_row = 1;
    bool scroll_owed = false;
};

// Pixel rows first to last, inclusive; empty when last < first.
struct RowBand {
    int first = 0;
    int last = -1;
    bool empty() const { return last < first; }
    int count() const { return empty() ? 0 : last - first + 1; }
};

// open_screen's flags.
inline constexpr int screen_flag_full_screen = 1;
inline constexpr int screen_flag_no_switch = 4;

struct ScreenRecord {
    int width = 0;
    int height = 0;
    int requested_depth = 0;
    int stored_depth = 0;  // bits per pixel in memory: 8, 16 or 32
    int bytes_per_pixel = 0;
    int pitch = 0;  // bytes per pixel row; rows follow each other with no gap
    std::uint32_t colour_mask = 0;
    int page_count = 1;
    std::vector<std::vector<std::uint8_t>> pages;  // each height * pitch bytes
    int work_page = 0;
    int visible_page = 0;
    std::vector<std::uint8_t*> row_table;    // start of each row of the work page
    std::vector<std::uint8_t> changed_rows;  // non-zero: present this row
    int text_columns = 0;
    int text_rows = 0;
    std::uint32_t default_foreground = 0;
    std::uint32_t default_background = 0;
    TextState text;

    // Window side. Written by the window thread only, except as noted.
    bool full_screen = false;  // the mode the window is in now
    bool no_switch = false;
    int refresh_rate = 0;
    bool active = false;
    std::atomic<bool> running{false};  // cleared by close_screen to stop the thread
    // Set by close_screen_for_exit, before running is cleared: the process ends
    // right after, and the back-end's stop gives back only what others see. Atomic,
    // as a thread that stops by itself (a lost connection) may read it meanwhile.
    std::atomic<bool> process_ends{false};
    const ScreenBackend* backend = nullptr;
    std::unique_ptr<BackendState> backend_state;  // made by backend->start, freed by its stop
    // The presentation, the same for every back-end (exchange_with_window): a band
    // that did not reach the window, to be flagged again, and a wish for the whole
    // picture again (an exposed window, the focus, a new window).
    RowBand unsent;
    bool repaint_wanted = false;
};

// Builds the record for a screen of the given size and depth: zeroed pages, the row
// table of page 0, no rows flagged, the text grid and its opening text state.
// Returns nullptr for a size below 1 by 1 or a depth outside 8, 15, 16, 24, 32.
std::unique_ptr<ScreenRecord> build_screen_record(int width, int height, int depth, int pages);

// Flags every pixel row, so that the window thread's next exchange copies the whole
// picture. Screen lock held.
void flag_all_rows(ScreenRecord& screen);

// Screen lock held: the band from the first to the last flagged row, which a
// back-end presents in one transfer; empty when no row is flagged.
RowBand flagged_band(const ScreenRecord& screen);

// Screen lock held: clears the flags of the band's rows, once the band has reached
// the window. A transfer that failed leaves them set for a later cycle.
void clear_row_flags(ScreenRecord& screen, RowBand band);

// Window thread, screen lock held: the band a back-end is to convert and send now.
// The rows of screen.unsent and, with screen.repaint_wanted, all rows are flagged
// again first, and both are reset. Empty when no row is flagged, or when a
// full-screen picture is not in front: it has no display to go to, and its rows
// stay flagged until the program is active again.
RowBand band_due_for_window(ScreenRecord& screen);

// The open screen, or nullptr; it does not own the record (open_screen keeps it).
// Set and cleared by open_screen and close_screen on the application thread; the
// text layer and the key poll read it there too.
extern ScreenRecord* open_screen_record;

// The screen lock: held by the window thread while it queues the keys that events
// brought and copies out the rows to show (never around a window-system call), and
// by every drawing step and key-queue access. It lives for the whole run.
std::mutex& screen_lock();

}  // namespace orvane::screen
