// The window manager's side of the window, through the EWMH properties and client
// messages. Every function is a few requests on the window thread's connection.
#include "screen/x11/window_manager.h"

#include <array>
#include <cstddef>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace orvane::screen {

namespace {

// _NET_WM_STATE's client message: remove, add.
constexpr long state_remove = 0;
constexpr long state_add = 1;

// A window property of 32-bit items, freed with XFree; nullptr when absent or of
// another type.
struct Property {
    unsigned long* items = nullptr;
    unsigned long count = 0;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    Property(Display* display, Window window, Atom name, Atom type, long length) {
        Atom actual = None;
        int format = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, name, 0, length, False, type, &actual, &format, &count, &after,
                               &data) == Success &&
            data != nullptr && actual == type && format == 32) {
            items = reinterpret_cast<unsigned long*>(data);
        } else {
            count = 0;
            if (data != nullptr) XFree(data);
        }
    }
    ~Property() {
        if (items != nullptr) XFree(items);
    }
    bool holds(unsigned long value) const {
        for (unsigned long i = 0; i < count; ++i)
            if (items[i] == value) return true;
        return false;
    }
};

// The window manager's check window, or None.
Window check_window(Display* display, Window root) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Property on_root(display, root, check, XA_WINDOW, 1);
    if (on_root.count != 1) return None;
    const Window announced = on_root.items[0];
    // Asking a window that is gone raises BadWindow, which the back-ends' handler
    // takes quietly; the property then reads as absent.
    const Property on_itself(display, announced, check, XA_WINDOW, 1);
    return on_itself.count == 1 && on_itself.items[0] == announced ? announced : None;
}

// A client message about window to the window manager, sent to the root as EWMH
// asks: data holds the message's first four items.
void ask_window_manager(Display* display, int screen_number, Window window, Atom message,
                        const std::array<long, 4>& data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
    XSendEvent(display, RootWindow(display, screen_number), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

}  // namespace

bool window_manager_present(Display* display, int screen_number) {
    return check_window(display, RootWindow(display, screen_number)) != None;
}

bool window_manager_offers_full_screen(Display* display, int screen_number) {
    const Window root = RootWindow(display, screen_number);
    if (check_window(display, root) == None) return false;
    const Property supported(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 4096);
    return supported.holds(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
}

// The 1 in each request is its source: a normal application asks.
void ask_for_full_screen(Display* display, int screen_number, Window window, bool on) {
    const long full_screen = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    ask_window_manager(display, screen_number, window, window_state_atom(display),
                       {on ? state_add : state_remove, full_screen, 0, 1});
}

void ask_for_activation(Display* display, int screen_number, Window window) {
    ask_window_manager(display, screen_number, window, XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                       {1, CurrentTime, 0, 0});
}

void start_in_full_screen(Display* display, Window window) {
    const Atom full_screen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(display, window, window_state_atom(display), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&full_screen), 1);
}

bool window_is_full_screen(Display* display, Window window) {
    const Property state(display, window, window_state_atom(display), XA_ATOM, 64);
    return state.holds(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
}

Atom window_state_atom(Display* display) { return XInternAtom(display, "_NET_WM_STATE", False); }

void set_size_hints(Display* display, Window window, int x, int y, int width, int height, bool fixed) {
    XSizeHints* size = XAllocSizeHints();
    if (size == nullptr) return;
    size->flags = PPosition | PSize | PWinGravity;
    size->x = x;
    size->y = y;
    size->width = width;
    size->height = height;
    size->win_gravity = StaticGravity;
    if (fixed) {
        size->flags |= PMinSize | PMaxSize;
        size->min_width = size->max_width = width;
        size->min_height = size->max_height = height;
    }
    XSetWMNormalHints(display, window, size);
    XFree(size);
}

bool grab_keyboard(Display* display, Window window) {
    return XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
}

}  // namespace orvane::screen
