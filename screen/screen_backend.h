// Internal to screen/: the table of operations through which the window thread
// reaches a presentation back-end, and the ordered list of back-ends to try.
// Every operation runs on the window thread only. No operation makes a window-system
// call while the screen lock is held: take_rows, the one that runs under it, only
// copies from the record.
#pragma once

namespace orvane::screen {

struct ScreenRecord;

struct ScreenBackend {
    const char* name;
    // Connects to the window system and creates the window for screen, windowed or
    // full screen as screen.full_screen says, with the given caption. Returns false
    // when it declines, having undone everything it made.
    bool (*start)(ScreenRecord& screen, const char* title);
    // Sends what is waiting for the window system, then sleeps until it has events
    // for this thread, window_wake() is signalled, or timeout_ms pass (negative: no
    // limit). Returns at once when events are already waiting.
    void (*wait)(ScreenRecord& screen, int timeout_ms);
    // Handles every waiting window event without waiting for more: keys and close
    // requests go to hand_key; what the record must learn (rows to show again) waits
    // in the back-end for take_rows.
    void (*handle_events)(ScreenRecord& screen);
    // Screen lock held: flags the rows that the events asked for again, copies the
    // band from the first to the last flagged row of the visible page, converted for
    // the window, into the back-end's own picture, and clears those flags.
    void (*take_rows)(ScreenRecord& screen);
    // Sends the band that take_rows copied to the window. A band that can not be
    // sent is flagged again at the next take_rows.
    void (*send_rows)(ScreenRecord& screen);
    // The caption changed; the window must have taken it when this returns.
    void (*set_title)(ScreenRecord& screen, const char* title);
    // Destroys the window, puts back the display mode and the screen saver, and
    // closes the connection.
    void (*stop)(ScreenRecord& screen);
};

// The back-ends in the order open_screen tries them, ending with nullptr.
extern const ScreenBackend* const screen_backends[];

// Window thread, screen lock not held: one exchange between the record and the
// window, as each cycle of the window thread makes it after handling the events
// (handed keys queued and rows taken under the lock, then sent). For a back-end
// whose system keeps the thread in a loop of its own for a while (a window being
// dragged on Windows).
void exchange_with_window(ScreenRecord& screen);

}  // namespace orvane::screen
