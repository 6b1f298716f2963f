// WM_NAME in compound text. Xlib's own converter (Xutf8TextListToTextProperty)
// depends on LC_CTYPE: in the "C" locale, where the caption is first set, it drops
// the em dashes and reports a partial result. Building the text here gives the same
// bytes in every locale.
#include "screen/x11/compound_text.h"

#include <cstdint>
#include <X11/Xatom.h>

namespace orvane::screen {

namespace {

constexpr std::string_view enter_utf8 = "\x1B%G";
constexpr std::string_view leave_utf8 = "\x1B%@";

bool is_latin1_text(std::uint32_t c) {
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF) || c == '\t' || c == '\n';
}

// One character of utf8 from at; advances at. U+FFFD for a malformed or overlong
// sequence, which then takes one byte.
std::uint32_t next_code_point(std::string_view utf8, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    const int length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    std::uint32_t c = lead & (0x7Fu >> length);
    bool whole = length != 0 && at + static_cast<std::size_t>(length) <= utf8.size();
    for (int k = 1; whole && k < length; ++k) {
        const auto next = static_cast<unsigned char>(utf8[at + static_cast<std::size_t>(k)]);
        whole = (next & 0xC0) == 0x80;
        c = (c << 6) | (next & 0x3Fu);
    }
    if (!whole || c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++at;
        return 0xFFFD;
    }
    at += static_cast<std::size_t>(length);
    return c;
}

void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::string utf8_to_compound_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 16);
    bool in_utf8 = false;
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::uint32_t c = next_code_point(utf8, at);
        // An escape would start a control sequence of its own inside the text.
        if (c == 0x1B) c = 0xFFFD;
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
