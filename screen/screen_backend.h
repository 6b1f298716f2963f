// Internal to screen/: the table of operations through which the window thread
// reaches a presentation back-end, the ordered list of back-ends to try, and the
// exchange between the record and the window that every back-end shares. Every
// operation runs on the window thread only. No operation makes a window-system call
// while the screen lock is held: convert_band, the one that runs under it, only
// copies from the record.
#pragma once

#include "screen/screen_record.h"

namespace orvane::screen {

// What only a back-end can do. The bookkeeping of what to show (the flagged band, a
// band that did not go, a repaint) is exchange_with_window's, the same for all.
struct ScreenBackend {
    const char* name;
    // Connects to the window system and creates the window for screen, windowed or
    // full screen as screen.full_screen says, with the given caption; sets
    // screen.backend_state. Returns false when it declines, having undone everything
    // it made.
    bool (*start)(ScreenRecord& screen, const char* title);
    // Sends what is waiting for the window system, then sleeps until it has events
    // for this thread, window_wake() is signalled, or timeout_ms pass (negative: no
    // limit). Returns at once when events are already waiting.
    void (*wait)(ScreenRecord& screen, int timeout_ms);
    // Handles every waiting window event without waiting for more: keys and close
    // requests go to hand_key; an event that asks for the whole picture again sets
    // screen.repaint_wanted.
    void (*handle_events)(ScreenRecord& screen);
    // Screen lock held: converts the band's rows of the visible page into the
    // back-end's own picture. False when it can take none now (no window, every
    // picture still being read); the rows then stay flagged.
    bool (*convert_band)(ScreenRecord& screen, RowBand band);
    // Sends the band that convert_band took to the window. False when it did not
    // arrive: the band is flagged again at the next exchange.
    bool (*send_band)(ScreenRecord& screen, RowBand band);
    // The caption changed; the window must have taken it when this returns.
    void (*set_title)(ScreenRecord& screen, const char* title);
    // Sounds the tone of byte 7 (1000 Hz, 250 ms) without waiting for it to end.
    void (*sound_bell)(ScreenRecord& screen);
    // Destroys the window, puts back the display mode and the screen saver, closes
    // the connection and frees screen.backend_state. With screen.process_ends set,
    // it may leave what only this process sees (memory, the state) to the end.
    void (*stop)(ScreenRecord& screen);
};

// The back-ends in the order open_screen tries them, ending with nullptr; on Linux
// chosen anew at each call from the session's environment. Application thread.
const ScreenBackend* const* screen_backends();

// Window thread, screen lock not held: one exchange between the record and the
// window, as each cycle of the window thread makes it after handling the events:
// under the lock the handed keys are queued and the band due is converted, then
// it is sent. Also for a back-end whose system keeps the thread in a loop of its own
// for a while (a window being dragged on Windows), and for the first picture.
void exchange_with_window(ScreenRecord& screen);

// How long a back-end's wait may sleep, for a wait of timeout_ms asked by the
// window thread: a band that did not go is tried again within 10 ms.
int window_wait_limit(const ScreenRecord& screen, int timeout_ms);

}  // namespace orvane::screen
