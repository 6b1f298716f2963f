// WM_NAME in compound text. Xlib's own converter (Xutf8TextListToTextProperty)
// depends on LC_CTYPE: in the "C" locale, where the caption is first set, it drops
// the em dashes and reports a partial result. Building the text here gives the same
// bytes in every locale.
#include "screen/x11/compound_text.h"

#include "screen/utf8.h"

#include <X11/Xatom.h>

namespace orvane::screen {

namespace {

constexpr std::string_view enter_utf8 = "\x1B%G";
constexpr std::string_view leave_utf8 = "\x1B%@";

bool is_latin1_text(char32_t c) {
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF) || c == '\t' || c == '\n';
}

}  // namespace

std::string utf8_to_compound_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 16);
    bool in_utf8 = false;
    std::size_t at = 0;
    while (at < utf8.size()) {
        char32_t c = decode_utf8(utf8, at);
        // An escape would start a control sequence of its own inside the text.
        if (c == 0x1B) c = replacement_character;
        const bool latin1 = is_latin1_text(c);
        if (latin1 == in_utf8) {
            out.append(latin1 ? leave_utf8 : enter_utf8);
            in_utf8 = !latin1;
        }
        if (latin1) {
            out.push_back(static_cast<char>(c));
        } else {
            append_utf8(out, c);
        }
    }
    if (in_utf8) out.append(leave_utf8);
    return out;
}

void set_wm_name(Display* display, Window window, std::string_view utf8) {
    const std::string text = utf8_to_compound_text(utf8);
    // Text without an escape is Latin-1 throughout: plain STRING, which every
    // reader takes.
    const bool latin1 = text.find('\x1B') == std::string::npos;
    const Atom type = latin1 ? XA_STRING : XInternAtom(display, "COMPOUND_TEXT", False);
    XChangeProperty(display, window, XA_WM_NAME, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

}  // namespace orvane::screen
