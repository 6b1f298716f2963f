// Internal to screen/: the table of operations through which the window thread
// reaches a presentation back-end, and the ordered list of back-ends to try.
// Every operation runs on the window thread only.
#pragma once

namespace orvane::screen {

struct ScreenRecord;

struct ScreenBackend {
    const char* name;
    // Connects to the window system and creates the window for screen, windowed or
    // full screen as screen.full_screen says, with the given caption. Returns false
    // when it declines, having undone everything it made.
    bool (*start)(ScreenRecord& screen, const char* title);
    // Screen lock held: copies the flagged rows of the visible page to the window and
    // clears their flags; flags stay set when the copy fails.
    void (*present)(ScreenRecord& screen);
    // Screen lock held: handles every waiting window event without waiting for more.
    void (*handle_events)(ScreenRecord& screen);
    // The caption changed; the window must have taken it when this returns.
    void (*set_title)(ScreenRecord& screen, const char* title);
    // Destroys the window, puts back the display mode and the screen saver, and
    // closes the connection.
    void (*stop)(ScreenRecord& screen);
};

// The back-ends in the order open_screen tries them, ending with nullptr.
extern const ScreenBackend* const screen_backends[];

}  // namespace orvane::screen
