// The window manager's side of the window, through the EWMH properties and client
// messages. Every function is a few requests on the window thread's connection.
#include "screen/x11/window_manager.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <poll.h>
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

Atom frame_extents_atom(Display* display) { return XInternAtom(display, "_NET_FRAME_EXTENTS", False); }

struct PropertyOf {
    Window window;
    Atom atom;
};

Bool is_property_change(Display*, XEvent* event, XPointer wanted) {
    const auto* of = reinterpret_cast<const PropertyOf*>(wanted);
    return event->type == PropertyNotify && event->xproperty.window == of->window && event->xproperty.atom == of->atom;
}

bool read_frame_extents(Display* display, Window window, FrameExtents& extents) {
    const Property frame(display, window, frame_extents_atom(display), XA_CARDINAL, 4);
    if (frame.count != 4) return false;
    extents = {static_cast<int>(frame.items[0]), static_cast<int>(frame.items[1]), static_cast<int>(frame.items[2]),
               static_cast<int>(frame.items[3])};
    return true;
}

// The client window of res_class at or one level below a top-level window (a
// window manager's frame holds its client), or None.
Window client_of_class(Display* display, Window top, const char* res_class) {
    const auto of_class = [&](Window window) {
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint) == 0) return false;
        const bool same = hint.res_class != nullptr && std::strcmp(hint.res_class, res_class) == 0;
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
        return same;
    };
    if (of_class(top)) return top;
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, top, &root, &parent, &children, &count) == 0) return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i)
        if (of_class(children[i])) found = children[i];
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

bool frame_extents_before_map(Display* display, int screen_number, Window window, std::chrono::milliseconds limit,
                              FrameExtents& extents) {
    // Only a window manager that says it answers is waited for.
    const Property supported(display, RootWindow(display, screen_number), XInternAtom(display, "_NET_SUPPORTED", False),
                             XA_ATOM, 4096);
    if (!supported.holds(XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False))) return false;
    ask_window_manager(display, screen_number, window, XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False),
                       {0, 0, 0, 0});
    PropertyOf wanted{window, frame_extents_atom(display)};
    const auto end = std::chrono::steady_clock::now() + limit;
    XEvent event;
    for (;;) {
        if (XCheckIfEvent(display, &event, is_property_change, reinterpret_cast<XPointer>(&wanted)) != 0)
            return read_frame_extents(display, window, extents);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return read_frame_extents(display, window, extents);
        pollfd ready{ConnectionNumber(display), POLLIN, 0};
        poll(&ready, 1, static_cast<int>(left.count()));
    }
}

std::vector<PlaceArea> windows_of_class(Display* display, int screen_number, const char* res_class, Window own) {
    std::vector<PlaceArea> places;
    const Window root_window = RootWindow(display, screen_number);
    Window root = None, parent = None, *tops = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root_window, &root, &parent, &tops, &count) == 0) return places;
    for (unsigned int i = 0; i < count; ++i) {
        // A window that goes meanwhile raises BadWindow, which the back-ends'
        // handler takes quietly; it then counts as none.
        const Window client = client_of_class(display, tops[i], res_class);
        XWindowAttributes attributes{};
        if (client == None || client == own || XGetWindowAttributes(display, client, &attributes) == 0 ||
            attributes.map_state != IsViewable)
            continue;
        int x = 0, y = 0;
        Window child = None;
        if (XTranslateCoordinates(display, client, root_window, 0, 0, &x, &y, &child) != 0)
            places.push_back({x, y, attributes.width, attributes.height});
    }
    if (tops != nullptr) XFree(tops);
    return places;
}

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
