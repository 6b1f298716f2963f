#include "tests/support/window_inspection.h"

#include "screen/glyph_table.h"
#include "tests/support/wait.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/XTest.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace orvane::test {

namespace {

int ignore_error(Display*, XErrorEvent*) { return 0; }

// Windows may go while a test looks at them: their errors are ignored for the length
// of one look. Not where the process's own screen code owns the handler (guard off).
class IgnoredErrors {
public:
    explicit IgnoredErrors(Display* display, bool guard = true) : display_(display), guard_(guard) {
        if (guard_) old_ = XSetErrorHandler(ignore_error);
    }
    ~IgnoredErrors() {
        if (!guard_) return;
        XSync(display_, False);
        XSetErrorHandler(old_);
    }
    IgnoredErrors(const IgnoredErrors&) = delete;
    IgnoredErrors& operator=(const IgnoredErrors&) = delete;

private:
    Display* display_;
    bool guard_;
    XErrorHandler old_ = nullptr;
};

bool read_property(Display* display, Window window, Atom property, Atom type, int& format,
                   std::vector<unsigned char>& bytes, unsigned long& items) {
    Atom actual = None;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, type, &actual, &format, &count, &after,
                           &data) != Success ||
        data == nullptr || actual == None) {
        if (data != nullptr) XFree(data);
        return false;
    }
    // Xlib hands 32-bit items back as longs.
    const std::size_t size = format == 32 ? count * sizeof(long) : format == 16 ? count * sizeof(short) : count;
    bytes.assign(data, data + size);
    items = count;
    XFree(data);
    return true;
}

pid_t pid_of(Display* display, Window window) {
    int format = 0;
    std::vector<unsigned char> bytes;
    unsigned long items = 0;
    if (!read_property(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, format, bytes,
                       items) ||
        format != 32 || items != 1)
        return -1;
    long value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return static_cast<pid_t>(value);
}

template <typename Match>
Window search(Display* display, Window parent, const Match& match, int depth) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (match(children[i])) found = children[i];
    }
    for (unsigned int i = 0; i < count && found == 0 && depth > 0; ++i) {
        found = search(display, children[i], match, depth - 1);
    }
    if (children != nullptr) XFree(children);
    return found;
}

Window search_pid(Display* display, pid_t pid, bool guard) {
    const IgnoredErrors ignored(display, guard);
    return search(
        display, DefaultRootWindow(display), [&](Window w) { return pid_of(display, w) == pid; }, 2);
}

bool is_viewable(Display* display, Window window, bool guard) {
    const IgnoredErrors ignored(display, guard);
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

Window wait_viewable(Display* display, std::chrono::milliseconds timeout, bool guard, const auto& find) {
    Window window = 0;
    wait_for(
        [&] {
            window = find();
            return window != 0 && is_viewable(display, window, guard);
        },
        timeout);
    return window != 0 && is_viewable(display, window, guard) ? window : 0;
}

}  // namespace

Window find_window(Display* display, pid_t pid) { return search_pid(display, pid, true); }

Window find_window_by_class(Display* display, const std::string& res_class) {
    const IgnoredErrors ignored(display);
    return search(
        display, DefaultRootWindow(display), [&](Window w) { return wm_class(display, w).res_class == res_class; }, 2);
}

Window wait_for_window(Display* display, pid_t pid, std::chrono::milliseconds timeout) {
    return wait_viewable(display, timeout, true, [&] { return find_window(display, pid); });
}

Window wait_for_window_by_class(Display* display, const std::string& res_class, std::chrono::milliseconds timeout) {
    return wait_viewable(display, timeout, true, [&] { return find_window_by_class(display, res_class); });
}

bool viewable(Display* display, Window window) { return is_viewable(display, window, true); }

Geometry window_geometry(Display* display, Window window) {
    Geometry g;
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) == 0) return g;
    Window child = 0;
    XTranslateCoordinates(display, window, root, 0, 0, &g.x, &g.y, &child);
    g.width = static_cast<int>(width);
    g.height = static_cast<int>(height);
    return g;
}

std::string property_bytes(Display* display, Window window, const char* name) {
    int format = 0;
    std::vector<unsigned char> bytes;
    unsigned long items = 0;
    if (!read_property(display, window, XInternAtom(display, name, False), AnyPropertyType, format, bytes, items))
        return {};
    return std::string(bytes.begin(), bytes.end());
}

std::string net_wm_name(Display* display, Window window) { return property_bytes(display, window, "_NET_WM_NAME"); }

namespace {

void collect_titled(Display* display, Window parent, const std::string& title, std::vector<Window>& found) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        if (viewable(display, children[i]) && net_wm_name(display, children[i]) == title) {
            found.push_back(children[i]);
        } else {
            collect_titled(display, children[i], title, found);
        }
    }
    if (children != nullptr) XFree(children);
}

}  // namespace

std::vector<Window> titled_windows(Display* display, const std::string& title) {
    std::vector<Window> found;
    collect_titled(display, DefaultRootWindow(display), title, found);
    return found;
}
std::string wm_name(Display* display, Window window) { return property_bytes(display, window, "WM_NAME"); }

WmClass wm_class(Display* display, Window window) {
    WmClass result;
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) != 0) {
        if (hint.res_name != nullptr) result.name = hint.res_name;
        if (hint.res_class != nullptr) result.res_class = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return result;
}

std::vector<std::uint32_t> net_wm_icon(Display* display, Window window) {
    int format = 0;
    std::vector<unsigned char> bytes;
    unsigned long items = 0;
    std::vector<std::uint32_t> words;
    if (!read_property(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, format, bytes,
                       items) ||
        format != 32)
        return words;
    for (unsigned long i = 0; i < items; ++i) {
        long value = 0;
        std::memcpy(&value, bytes.data() + i * sizeof(long), sizeof value);
        words.push_back(static_cast<std::uint32_t>(value));
    }
    return words;
}

std::vector<std::uint32_t> window_pixels(Display* display, Window window, int x, int y, int width, int height) {
    std::vector<std::uint32_t> pixels;
    if (width <= 0 || height <= 0) {
        const Geometry g = window_geometry(display, window);
        width = g.width;
        height = g.height;
    }
    if (width <= 0 || height <= 0) return pixels;
    XImage* image = nullptr;
    {
        const IgnoredErrors ignored(display);
        image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                          ZPixmap);
    }
    if (image == nullptr) return pixels;
    // Each channel scaled from its mask to 8 bits, whatever the visual's layout.
    const auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        const unsigned long top = mask >> shift;
        return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / top);
    };
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const unsigned long p = XGetPixel(image, column, row);
            pixels.push_back(channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                             channel(p, image->blue_mask));
        }
    XDestroyImage(image);
    return pixels;
}

std::vector<std::uint32_t> cell_pixels(Display* display, Window window, int row, int column, int top) {
    return window_pixels(display, window, (column - 1) * 8, top + (row - 1) * 8, 8, 8);
}

std::string read_row(Display* display, Window window, int row) {
    using screen::glyph_size;
    constexpr int columns = 40;
    XImage* image =
        XGetImage(display, window, 0, (row - 1) * glyph_size, columns * glyph_size, glyph_size, AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::string text;
    for (int column = 0; column < columns; ++column) {
        screen::Glyph seen{};
        unsigned long colour = 0;
        bool one_colour = true;
        for (int y = 0; y < glyph_size; ++y) {
            for (int x = 0; x < glyph_size; ++x) {
                const unsigned long pixel = XGetPixel(image, column * glyph_size + x, y) & 0xFFFFFFul;
                if (pixel == 0) continue;
                if (colour != 0 && pixel != colour) one_colour = false;
                colour = pixel;
                seen[static_cast<std::size_t>(y)] =
                    static_cast<std::uint8_t>(seen[static_cast<std::size_t>(y)] | (1u << x));
            }
        }
        char decoded = '?';
        for (int code = 32; one_colour && code <= 126; ++code) {
            if (screen::glyph_for(static_cast<std::uint8_t>(code)) == seen) {
                decoded = static_cast<char>(code);
                break;
            }
        }
        text += decoded;
    }
    XDestroyImage(image);
    return text;
}

std::optional<long> read_count(Display* display, Window window) {
    const std::string row = read_row(display, window, 5);
    if (row.size() < 2 || row[0] != ' ') return std::nullopt;
    std::size_t end = 1;
    if (row[end] == '-') ++end;
    while (end < row.size() && row[end] >= '0' && row[end] <= '9') ++end;
    const std::string digits = row.substr(1, end - 1);
    if (digits.empty() || digits == "-" || row.compare(end, 7, " times.") != 0) return std::nullopt;
    return std::strtol(digits.c_str(), nullptr, 10);
}

bool focus_window(Display* display, Window window) {
    return wait_for(
        [&] {
            {
                const IgnoredErrors ignored(display);
                XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
            }
            Window focused = 0;
            int revert = 0;
            XGetInputFocus(display, &focused, &revert);
            return focused == window;
        },
        5s);
}

bool keyboard_held_elsewhere(Display* display) {
    const int result =
        XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    return result == AlreadyGrabbed;
}

void send_client_message(Display* display, Window window, const char* type, std::initializer_list<long> data,
                         bool to_window_manager, int format) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = format;
    int i = 0;
    for (const long value : data) event.xclient.data.l[i++] = value;
    if (to_window_manager)
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    else
        XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

void send_close_request(Display* display, Window window) {
    send_client_message(display, window, "WM_PROTOCOLS",
                        {static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False)), CurrentTime});
}

void ask_window_manager_to_close(Display* display, Window window) {
    // 2: a pager or task bar asks.
    send_client_message(display, window, "_NET_CLOSE_WINDOW", {CurrentTime, 2}, true);
}

bool wait_for_window_manager(Display* display, std::chrono::milliseconds timeout) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const bool announced = wait_for(
        [&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                                  &type, &format, &count, &after, &data) == Success &&
                               count == 1;
            if (data != nullptr) XFree(data);
            return found;
        },
        timeout);
    if (!announced) return false;
    // openbox announces itself before its event loop runs, and a window mapped in
    // between is never managed: map small scout windows until one is.
    return wait_for(
        [&] {
            const Window scout = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
            XMapWindow(display, scout);
            XSync(display, False);
            const bool managed = wait_for([&] { return viewable(display, scout); }, 200ms);
            XDestroyWindow(display, scout);
            XSync(display, False);
            return managed;
        },
        timeout);
}

Window make_window(Display* display) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 64, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

int saver_state(Display* display) {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    int state = -1;
    if (info != nullptr && XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) state = info->state;
    if (info != nullptr) XFree(info);
    return state;
}

bool saver_stays_off(Display* display) {
    return !wait_for([&] { return saver_state(display) != saver_off; }, 1500ms);
}

bool saver_comes_on(Display* display) {
    return wait_for([&] { return saver_state(display) == saver_on; }, 4s);
}

void set_saver_timeout(Display* display, int seconds) {
    XSetScreenSaver(display, seconds, 0, DontPreferBlanking, AllowExposures);
    XForceScreenSaver(display, ScreenSaverReset);
    XSync(display, False);
}

namespace {

// A server that a test kills must not take the test process with it.
void ignore_io_error_exit(Display*, void*) {}

}  // namespace

Observer::Observer(const std::string& display, bool install_error_handler) {
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) return;
    XSetIOErrorExitHandler(display_, ignore_io_error_exit, nullptr);
    if (install_error_handler) XSetErrorHandler(ignore_error);
}

Observer::~Observer() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

Window Observer::find_window(pid_t pid, std::chrono::milliseconds limit) {
    // The handler is either this observer's own, which ignores every error, or the
    // screen code's, which must not be swapped while its window thread runs.
    return wait_viewable(display_, limit, false, [&] { return search_pid(display_, pid, false); });
}

void Observer::kill_client(Window window) {
    XKillClient(display_, window);
    XSync(display_, False);
}

void Observer::focus(Window window) {
    XRaiseWindow(display_, window);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
}

void Observer::tap_key(unsigned long keysym) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
}

}  // namespace orvane::test
