// Internal to screen/: the side of the key queue that the window thread feeds.
#pragma once

#include <cstdint>

namespace orvane::screen {

// Window thread only, with the screen lock held: appends a key code (a character
// 1 to 255, extended_key(x) for the extended code x, or close_request), dropping the
// oldest entry when 15 are waiting, and sets the new-key flag.
void queue_key(std::int32_t code);

}  // namespace orvane::screen
