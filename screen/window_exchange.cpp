// The exchange between the screen record and the window, the same for every
// back-end: which band is due, when its flags are cleared, and a band that did not
// reach the window flagged again. A back-end only converts and sends. Window thread
// only.
#include "screen/key_queue.h"
#include "screen/screen_backend.h"
#include "screen/screen_record.h"
#include "screen/wake_event.h"

#include <mutex>

namespace orvane::screen {

namespace {

// How soon a band that did not go is tried again, and how often a wait looks again
// when no wake-up could be made to end it.
constexpr int retry_ms = 10;

}  // namespace

void exchange_with_window(ScreenRecord& screen) {
    const ScreenBackend& backend = *screen.backend;
    RowBand band;
    {
        const std::lock_guard<std::mutex> guard(screen_lock());
        queue_handed_keys();
        band = band_due_for_window(screen);
        if (band.empty()) return;
        if (!backend.convert_band(screen, band)) return;
        clear_row_flags(screen, band);
    }
    if (!backend.send_band(screen, band)) screen.unsent = band;
}

int window_wait_limit(const ScreenRecord& screen, int timeout_ms) {
    const bool retry_soon = !screen.unsent.empty() || !window_wake().valid();
    if (retry_soon && (timeout_ms < 0 || timeout_ms > retry_ms)) return retry_ms;
    return timeout_ms;
}

}  // namespace orvane::screen
