// Internal to screen/: the side of the key queue that the window thread feeds.
#pragma once

#include <cstdint>

namespace orvane::screen {

// Window thread only, with the screen lock held: appends a key code (a character
// 1 to 255, extended_key(x) for the extended code x, or close_request), dropping the
// oldest entry when 15 are waiting, and sets the new-key flag.
// Wakes the application thread's wait_for_key.
void queue_key(std::int32_t code);

// Window thread only, screen lock not held: keeps a key code that the window's
// events produced until queue_handed_keys, so that the events can be read and
// translated without the lock.
void hand_key(std::int32_t code);
// Window thread only, with the screen lock held: queues the handed codes in the
// order they came.
void queue_handed_keys();

}  // namespace orvane::screen
