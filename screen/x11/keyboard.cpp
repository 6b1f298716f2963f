// The X11 keyboard: scan codes from the keys' positions, the typed and the key's own
// character from XLookupString, and the text of each key press from the input
// method, all turned into key-queue entries. Window thread only.
#include "screen/x11/keyboard.h"

#include "screen/cp437.h"
#include "screen/key_positions.h"
#include "screen/key_queue.h"
#include "screen/key_translate.h"
#include "screen/utf8.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>
#include <X11/keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>

namespace orvane::screen {

namespace {

// The position of a key of this server's keycodes by its XKB name, as
// key_positions.h knows the names.
const KeyPosition* named_position(const char (&name)[XkbKeyNameLength]) {
    return xkb_named_position(std::string_view(name, strnlen(name, XkbKeyNameLength)));
}

bool utf8_locale = false;

// Xlib's input methods take their compose table and their text encoding from
// LC_CTYPE, which a program leaves at "C" until it sets it; the user's locale is
// what their compose sequences are written for. Only LC_CTYPE is set, never LC_ALL:
// number reading must stay in "C". Done once, on the window thread while the
// application thread waits in open_screen, so no other thread reads the locale
// meanwhile.
void prepare_locale() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::setlocale(LC_CTYPE, "") == nullptr || !XSupportsLocale()) std::setlocale(LC_CTYPE, "C");
        utf8_locale = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    });
}

// Decodes the text one character at a time; a malformed sequence gives U+FFFD for
// its first byte, which code page 437 then shows as '?'. Outside a UTF-8 locale
// each byte is its own character.
template <typename Emit>
void for_each_code_point(std::string_view text, bool utf8, Emit emit) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (utf8) {
            emit(static_cast<std::int32_t>(decode_utf8(text, i)));
        } else {
            emit(static_cast<std::int32_t>(static_cast<unsigned char>(text[i])));
            ++i;
        }
    }
}

bool is_dead_key(KeySym keysym) { return keysym >= 0xFE50 && keysym <= 0xFE93; }

// The one character that XLookupString gave, or no_character. X differs from a PC
// layout in three places, where the PC's answer is kept: Shift+Tab (ISO_Left_Tab,
// no text in X) types Tab, Delete types nothing (X: 127), a dead key nothing.
std::int32_t single_character(KeySym keysym, const char* text, int length) {
    if (keysym == XK_ISO_Left_Tab) return '\t';
    if (keysym == XK_Delete || keysym == XK_KP_Delete || is_dead_key(keysym)) return no_character;
    if (length <= 0) return no_character;
    std::int32_t found = no_character;
    int count = 0;
    for_each_code_point(std::string_view(text, static_cast<std::size_t>(length)), utf8_locale, [&](std::int32_t c) {
        found = c;
        ++count;
    });
    return count == 1 ? found : no_character;
}

}  // namespace

struct X11Keyboard {
    Display* display = nullptr;
    Window window = 0;
    const bool* lost = nullptr;  // the connection's, set by Xlib's I/O error handling
    XIM im = nullptr;
    XIC ic = nullptr;
    bool ready = false;  // the key table built and the input method asked for, once
    long filter_events = 0;
    unsigned num_lock_mask = 0;
    bool active = false;
    std::array<KeyPosition, 256> positions{};
    // Xlib's own input method (no input method server) is open only while a key
    // needs it: modifiers is what opened it; probed the keysyms it has been shown
    // (each key of the maps so far), starters those of them it takes as the first
    // key of a sequence; map_learnt whether probed holds every keysym of this map.
    bool own_method = false;
    const char* modifiers = "";
    std::vector<KeySym> probed;
    std::vector<KeySym> starters;
    bool map_learnt = false;
};

namespace {

struct FreeKeyboard {
    void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, 0, True); }
};

void build_positions(X11Keyboard& keyboard) {
    keyboard.positions.fill({});
    bool evdev = true;  // what today's servers use, and all there is without XKB
    std::array<bool, 256> named{};
    XkbDescPtr desc = XkbGetMap(keyboard.display, 0, XkbUseCoreKbd);
    if (desc != nullptr && XkbGetNames(keyboard.display, XkbKeyNamesMask | XkbKeycodesNameMask, desc) == Success &&
        desc->names != nullptr) {
        if (desc->names->keycodes != None) {
            char* keycodes = XGetAtomName(keyboard.display, desc->names->keycodes);
            if (keycodes != nullptr) {
                evdev = std::strstr(keycodes, "evdev") != nullptr;
                XFree(keycodes);
            }
        }
        if (desc->names->keys != nullptr) {
            for (int code = desc->min_key_code; code <= desc->max_key_code && code < 256; ++code) {
                const KeyPosition* position = named_position(desc->names->keys[code].name);
                if (position == nullptr) continue;
                keyboard.positions[static_cast<std::size_t>(code)] = *position;
                named[static_cast<std::size_t>(code)] = true;
            }
        }
    }
    if (desc != nullptr) XkbFreeKeyboard(desc, 0, True);
    if (evdev) {
        for (int code = 8; code < 256; ++code) {
            if (!named[static_cast<std::size_t>(code)]) {
                keyboard.positions[static_cast<std::size_t>(code)] = evdev_position(code);
            }
        }
    }
    keyboard.num_lock_mask = XkbKeysymToModifiers(keyboard.display, XK_Num_Lock);
}

void forget_input_method(XIM, XPointer client_data, XPointer) {
    // The input method server went away (an ibus restart): its context is gone with
    // it, and the characters come from XLookupString from now on.
    auto* keyboard = reinterpret_cast<X11Keyboard*>(client_data);
    keyboard->im = nullptr;
    keyboard->ic = nullptr;
    keyboard->filter_events = 0;
}

// Whether XMODIFIERS leaves the keys to Xlib's own input method: it names no input
// method server, or "none" or "local".
bool modifiers_name_no_server() {
    const char* modifiers = std::getenv("XMODIFIERS");
    const char* im = modifiers != nullptr ? std::strstr(modifiers, "@im=") : nullptr;
    if (im == nullptr) return true;
    im += 4;
    const std::string_view name(im, std::strcspn(im, "@"));
    return name.empty() || name == "none" || name == "local";
}

void open_input_method(X11Keyboard& keyboard) {
    if (keyboard.own_method) {
        XSetLocaleModifiers(keyboard.modifiers);
        keyboard.im = XOpenIM(keyboard.display, nullptr, nullptr, nullptr);
    } else {
        keyboard.modifiers = "";
        XSetLocaleModifiers("");
        keyboard.im = XOpenIM(keyboard.display, nullptr, nullptr, nullptr);
        keyboard.own_method = keyboard.im != nullptr && modifiers_name_no_server();
        if (keyboard.im == nullptr) {
            // XMODIFIERS names an input method that is not running: use Xlib's own.
            keyboard.modifiers = "@im=none";
            XSetLocaleModifiers(keyboard.modifiers);
            keyboard.im = XOpenIM(keyboard.display, nullptr, nullptr, nullptr);
            keyboard.own_method = keyboard.im != nullptr;
        }
    }
    if (keyboard.im == nullptr) return;
    XIMCallback destroyed{reinterpret_cast<XPointer>(&keyboard), forget_input_method};
    XSetIMValues(keyboard.im, XNDestroyCallback, &destroyed, nullptr);
    keyboard.ic = XCreateIC(keyboard.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                            keyboard.window, XNFocusWindow, keyboard.window, nullptr);
    if (keyboard.ic == nullptr) {
        XCloseIM(keyboard.im);
        keyboard.im = nullptr;
        return;
    }
    unsigned long filter = 0;
    if (XGetICValues(keyboard.ic, XNFilterEvents, &filter, nullptr) == nullptr) {
        keyboard.filter_events = static_cast<long>(filter);
    }
}

void close_input_method(X11Keyboard& keyboard) {
    if (keyboard.ic != nullptr) XDestroyIC(keyboard.ic);
    if (keyboard.im != nullptr) XCloseIM(keyboard.im);
    keyboard.ic = nullptr;
    keyboard.im = nullptr;
    keyboard.filter_events = 0;
}

// The keysym that Xlib's input method reads from a key event, as it reads it.
KeySym event_keysym(XKeyEvent* event) {
    char text[64];
    KeySym keysym = NoSymbol;
    XLookupString(event, text, sizeof text, &keysym, nullptr);
    return keysym;
}

bool holds(const std::vector<KeySym>& sorted, KeySym keysym) {
    return std::binary_search(sorted.begin(), sorted.end(), keysym);
}

void add_sorted(std::vector<KeySym>& sorted, const std::vector<KeySym>& more) {
    sorted.insert(sorted.end(), more.begin(), more.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

Bool is_composed_key(Display*, XEvent* event, XPointer window) {
    return event->type == KeyPress && event->xkey.keycode == 0 &&
           event->xkey.window == *reinterpret_cast<Window*>(window);
}

// Learns which keysyms of this keyboard's map Xlib's input method takes as the
// first key of a sequence: a dead key, Compose, a braille dot, the first key of a
// sequence in the user's own compose file, a key whose one keysym stands for several
// characters. Each keysym that a key gives, alone or with Shift, Caps Lock, Num Lock
// and the third and fifth levels, in every group (and key's own, if given), that it
// has not been shown before goes through an input context once; the input method is
// opened for that if it is closed. Xlib starts no sequence with a modifier key.
// False when the map can not be read (no XKB, the connection lost): the input method
// then stays open.
bool learn_keys(X11Keyboard& keyboard, XKeyEvent* key) {
    Display* display = keyboard.display;
    const std::unique_ptr<XkbDescRec, FreeKeyboard> desc(
        XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
    if (desc == nullptr || *keyboard.lost) return false;
    constexpr std::array<unsigned, 5> level_modifiers = {ShiftMask, LockMask, Mod2Mask, Mod3Mask, Mod5Mask};
    struct Probe {
        KeySym keysym;
        unsigned keycode;
        unsigned state;
    };
    std::vector<Probe> probes;
    for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
        // A key gives a few keysyms in all those states: each of them once.
        const auto of_this_key = static_cast<std::ptrdiff_t>(probes.size());
        for (unsigned group = 0; group < XkbNumKbdGroups; ++group) {
            for (unsigned combination = 0; combination < (1u << level_modifiers.size()); ++combination) {
                unsigned state = group << 13;
                for (std::size_t bit = 0; bit < level_modifiers.size(); ++bit)
                    if ((combination & (1u << bit)) != 0) state |= level_modifiers[bit];
                unsigned consumed = 0;
                KeySym keysym = NoSymbol;
                if (XkbTranslateKeyCode(desc.get(), static_cast<KeyCode>(code), state, &consumed, &keysym) == 0 ||
                    keysym == NoSymbol || IsModifierKey(keysym) || holds(keyboard.probed, keysym) ||
                    std::any_of(probes.begin() + of_this_key, probes.end(),
                                [&](const Probe& probe) { return probe.keysym == keysym; }))
                    continue;
                probes.push_back({keysym, static_cast<unsigned>(code), state});
            }
        }
    }
    if (key != nullptr && !holds(keyboard.probed, event_keysym(key)))
        probes.push_back({event_keysym(key), key->keycode, key->state});
    keyboard.map_learnt = true;
    std::sort(probes.begin(), probes.end(), [](const Probe& a, const Probe& b) { return a.keysym < b.keysym; });
    probes.erase(
        std::unique(probes.begin(), probes.end(), [](const Probe& a, const Probe& b) { return a.keysym == b.keysym; }),
        probes.end());
    if (probes.empty()) return true;
    if (keyboard.im == nullptr) open_input_method(keyboard);
    std::vector<KeySym> shown;
    std::vector<KeySym> starters;
    if (keyboard.ic != nullptr) XSetICFocus(keyboard.ic);
    for (const Probe& probe : probes) {
        XEvent event{};
        event.xkey.type = KeyPress;
        event.xkey.display = display;
        event.xkey.window = keyboard.window;
        event.xkey.time = CurrentTime;
        event.xkey.state = probe.state;
        event.xkey.keycode = probe.keycode;
        event.xkey.same_screen = True;
        // The first look may fetch Xlib's own copy of the map: a connection lost
        // meanwhile ends the learning before anything else asks the server.
        const KeySym keysym = event_keysym(&event.xkey);
        if (*keyboard.lost) return false;
        shown.push_back(keysym);
        // Without an input context (none could be made) nothing composes.
        if (keyboard.ic == nullptr) continue;
        if (XFilterEvent(&event, None) != 0) starters.push_back(keysym);
        char* pending = Xutf8ResetIC(keyboard.ic);
        if (pending != nullptr) XFree(pending);
    }
    // A sequence of one key has put its result back into the event queue: it goes.
    Window window = keyboard.window;
    XEvent composed;
    while (XCheckIfEvent(display, &composed, is_composed_key, reinterpret_cast<XPointer>(&window)) != 0) {}
    if (keyboard.ic != nullptr && !keyboard.active) XUnsetICFocus(keyboard.ic);
    add_sorted(keyboard.probed, shown);
    add_sorted(keyboard.starters, starters);
    return !*keyboard.lost;
}

void queue_text(std::string_view text, bool utf8) {
    for_each_code_point(text, utf8, [](std::int32_t c) { hand_key(cp437_from_unicode(c)); });
}

// The character event of a key press: the text that the input method (or, without
// one, XLookupString) gives for it.
void queue_characters(X11Keyboard& keyboard, XKeyEvent* event, KeySym keysym) {
    if ((event->state & Mod1Mask) != 0 && (event->state & ControlMask) == 0) return;
    if (keysym == XK_Delete || keysym == XK_KP_Delete) return;
    if (keysym == XK_ISO_Left_Tab) {
        hand_key('\t');
        return;
    }
    if (keyboard.ic == nullptr) {
        char text[64];
        const int length = XLookupString(event, text, sizeof text, nullptr, nullptr);
        if (length > 0) queue_text(std::string_view(text, static_cast<std::size_t>(length)), utf8_locale);
        return;
    }
    std::vector<char> text(64);
    Status status = 0;
    int length = Xutf8LookupString(keyboard.ic, event, text.data(), static_cast<int>(text.size()), nullptr, &status);
    if (status == XBufferOverflow) {
        text.resize(static_cast<std::size_t>(length) + 1);
        length = Xutf8LookupString(keyboard.ic, event, text.data(), static_cast<int>(text.size()), nullptr, &status);
    }
    if ((status == XLookupChars || status == XLookupBoth) && length > 0) {
        queue_text(std::string_view(text.data(), static_cast<std::size_t>(length)), true);
    }
}

}  // namespace

X11KeyboardHandle x11_keyboard_open(Display* display, Window window, const bool* connection_lost) {
    prepare_locale();
    X11KeyboardHandle keyboard(new X11Keyboard);
    keyboard->display = display;
    keyboard->window = window;
    keyboard->lost = connection_lost;
    return keyboard;
}

bool x11_keyboard_wants_ready(const X11Keyboard* keyboard, XKeyEvent* key) {
    if (keyboard == nullptr) return false;
    if (!keyboard->ready) return true;
    if (!keyboard->own_method || keyboard->im != nullptr || key == nullptr) return false;
    const KeySym keysym = event_keysym(key);
    return holds(keyboard->starters, keysym) || !holds(keyboard->probed, keysym);
}

long x11_keyboard_get_ready(X11Keyboard* keyboard, XKeyEvent* key) {
    if (keyboard == nullptr || (keyboard->ready && keyboard->im != nullptr)) return x11_keyboard_event_mask(keyboard);
    if (!keyboard->ready) {
        keyboard->ready = true;
        build_positions(*keyboard);
        open_input_method(*keyboard);
    }
    // An input method server reads every key, and stays open. Xlib's own compose
    // table is some 300 kB that only the keys which start a sequence need: it is open
    // while it learns them, and again from the first such key on (which it then
    // reads as its first). A key it has not been shown yet is learnt first, with
    // the rest of the map; a new map when nothing else is going on. Keys that it
    // could not learn leave it open for good.
    if (keyboard->own_method && (key != nullptr ? !holds(keyboard->probed, event_keysym(key)) : !keyboard->map_learnt))
        keyboard->own_method = learn_keys(*keyboard, key);
    if (keyboard->own_method) {
        const bool wanted = key != nullptr && holds(keyboard->starters, event_keysym(key));
        if (wanted && keyboard->im == nullptr) open_input_method(*keyboard);
        if (!wanted && keyboard->im != nullptr) close_input_method(*keyboard);
    }
    // A window that has the focus already tells the new context so.
    if (keyboard->ic != nullptr && keyboard->active) XSetICFocus(keyboard->ic);
    return x11_keyboard_event_mask(keyboard);
}

void X11KeyboardClose::operator()(X11Keyboard* keyboard) const {
    if (keyboard->ic != nullptr) XDestroyIC(keyboard->ic);
    if (keyboard->im != nullptr) XCloseIM(keyboard->im);
    delete keyboard;
}

long x11_keyboard_event_mask(const X11Keyboard* keyboard) {
    return KeyPressMask | FocusChangeMask | (keyboard != nullptr ? keyboard->filter_events : 0);
}

void x11_keyboard_focus(X11Keyboard* keyboard, bool focused) {
    if (keyboard == nullptr) return;
    keyboard->active = focused;
    if (keyboard->ic == nullptr) return;
    if (focused) {
        XSetICFocus(keyboard->ic);
    } else {
        XUnsetICFocus(keyboard->ic);
    }
}

bool x11_keyboard_mapping_changed(X11Keyboard* keyboard, XEvent* event) {
    if (keyboard == nullptr) return false;
    if (event != nullptr && event->type == MappingNotify) {
        if (event->xmapping.request == MappingPointer) return false;
        XRefreshKeyboardMapping(&event->xmapping);
    }
    // A keyboard not yet ready reads the map when it gets ready.
    if (!keyboard->ready) return false;
    build_positions(*keyboard);
    // An open input method reads the new map itself; a closed one learns the keys
    // that it brings.
    if (!keyboard->own_method || keyboard->im != nullptr) return false;
    keyboard->map_learnt = false;
    return true;
}

KeyPressResult x11_keyboard_key_press(X11Keyboard* keyboard, XKeyEvent* event) {
    if (keyboard == nullptr || event == nullptr) return KeyPressResult::handled;
    const KeyPosition position =
        event->keycode < keyboard->positions.size() ? keyboard->positions[event->keycode] : KeyPosition{};

    char text[64];
    KeySym keysym = NoSymbol;
    const int length = XLookupString(event, text, sizeof text, &keysym, nullptr);

    // The key's own character: no modifier but Num Lock, in the layout group in use.
    XKeyEvent bare = *event;
    bare.state = event->state & (keyboard->num_lock_mask | 0x6000u);
    char own_text[64];
    KeySym own_keysym = NoSymbol;
    const int own_length = XLookupString(&bare, own_text, sizeof own_text, &own_keysym, nullptr);

    KeyDown down;
    down.scan_code = position.scan_code;
    down.extended = position.extended;
    down.shift = (event->state & ShiftMask) != 0;
    down.ctrl = (event->state & ControlMask) != 0;
    down.alt = (event->state & Mod1Mask) != 0;
    down.typed = single_character(keysym, text, length);
    down.own = single_character(own_keysym, own_text, own_length);
    down.active = keyboard->active;

    const KeyTranslation translation = translate_key_down(down);
    if (translation.full_screen_switch) return KeyPressResult::full_screen_switch;
    if (translation.code != 0) hand_key(translation.code);
    if (!translation.drop_characters) queue_characters(*keyboard, event, keysym);
    return KeyPressResult::handled;
}

}  // namespace orvane::screen
