// Internal to screen/: the caption as WM_NAME, for the window managers and tools
// that read only that property. Pure, any thread, except set_wm_name (window
// thread only).
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <string_view>

namespace orvane::screen {

// The UTF-8 text as compound text, built without the locale: printable Latin-1
// (and tab and newline) stand as they are, every other character (the em dash
// among them) goes into a UTF-8 segment, ESC % G ... ESC % @, which Xlib reads back
// in any UTF-8 locale. A malformed sequence becomes U+FFFD. Never drops a
// character.
std::string utf8_to_compound_text(std::string_view utf8);

// Sets WM_NAME: as STRING when the caption is all Latin-1, as COMPOUND_TEXT
// otherwise.
void set_wm_name(Display* display, Window window, std::string_view utf8);

}  // namespace orvane::screen
