// The X11 window of the screen: the connection, the window with its properties,
// presentation of the flagged band, the event loop, the full-screen switch, the
// bell and the lost connection. Window thread only: this thread opens the
// connection, and no other thread makes an Xlib call on it.
#include "screen/x11/window.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "screen/full_screen_switch.h"
#include "screen/key_queue.h"
#include "screen/program_icon.h"
#include "screen/screen.h"
#include "screen/screen_record.h"
#include "screen/window_placement.h"
#include "screen/window_platform.h"
#include "screen/windows_1252.h"
#include "screen/x11/keyboard.h"
#include "screen/x11/screensaver.h"
#include "screen/x11/visual.h"

namespace orvane::screen {

namespace {

// How long start waits for the server (or a window manager) to map the window.
constexpr auto map_time_limit = std::chrono::seconds(2);

int x_error_code = 0;

int note_x_error(Display*, XErrorEvent* error) {
    x_error_code = error->error_code;
    return 0;
}

// Xlib's own handler prints and ends the process; the connection's exit handler
// below decides what happens instead.
int quiet_io_error(Display*) {
    static bool told = false;
    if (!told) std::fputs("orvane: the connection to the X server was lost\n", stderr);
    told = true;
    return 0;
}

void connection_gone(Display*, void* user_data) { static_cast<BackendState*>(user_data)->lost = true; }

// Once per lost connection, screen lock held: the program ends after the work
// under way, through its normal end.
void report_if_lost(ScreenRecord& screen, BackendState& state) {
    if (!state.lost || state.lost_reported) return;
    state.lost_reported = true;
    report_connection_lost();
    queue_key(close_request);
    screen.running.store(false);
}

bool use_visual(BackendState& state) {
    const ChosenVisual chosen = choose_visual(state.display, state.screen_number);
    if (chosen.visual == nullptr) {
        // Every back-end and both modes ask again: say it once. Without a window the
        // program goes on, as it does without a display.
        static bool told = false;
        if (!told) std::fputs("orvane: the X server offers no visual that can show the window\n", stderr);
        told = true;
        return false;
    }
    state.visual = chosen.visual;
    state.depth = chosen.depth;
    if (chosen.visual == DefaultVisual(state.display, state.screen_number)) {
        state.colormap = DefaultColormap(state.display, state.screen_number);
    } else {
        state.colormap = XCreateColormap(state.display, RootWindow(state.display, state.screen_number),
                                         chosen.visual, AllocNone);
        state.own_colormap = true;
    }
    return true;
}

void set_title_properties(BackendState& state) {
    const std::string utf8 = windows_1252_to_utf8(state.title);
    XChangeProperty(state.display, state.window, state.net_wm_name, state.utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    // WM_NAME for the tools that read only that: Latin-1 where the caption fits it,
    // compound text where it does not.
    char* list[] = {const_cast<char*>(utf8.c_str())};
    XTextProperty text{};
    if (Xutf8TextListToTextProperty(state.display, list, 1, XStdICCTextStyle, &text) >= Success) {
        XSetWMName(state.display, state.window, &text);
        XFree(text.value);
    }
}

void set_static_properties(BackendState& state) {
    char res_name[] = "orvane";
    char res_class[] = "Orvane";
    XClassHint class_hint{res_name, res_class};
    XSetClassHint(state.display, state.window, &class_hint);

    XSizeHints* size = XAllocSizeHints();
    if (size != nullptr) {
        size->flags = PPosition | PSize | PMinSize | PMaxSize;
        size->x = state.window_area.x;
        size->y = state.window_area.y;
        size->width = size->min_width = size->max_width = state.window_area.width;
        size->height = size->min_height = size->max_height = state.window_area.height;
        XSetWMNormalHints(state.display, state.window, size);
        XFree(size);
    }
    XWMHints* hints = XAllocWMHints();
    if (hints != nullptr) {
        hints->flags = InputHint | StateHint;
        hints->input = True;
        hints->initial_state = NormalState;
        XSetWMHints(state.display, state.window, hints);
        XFree(hints);
    }
    XSetWMProtocols(state.display, state.window, &state.wm_delete_window, 1);

    const long pid = static_cast<long>(getpid());
    XChangeProperty(state.display, state.window, XInternAtom(state.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        char* host_list[] = {host};
        XTextProperty machine{};
        if (XStringListToTextProperty(host_list, 1, &machine) != 0) {
            XSetWMClientMachine(state.display, state.window, &machine);
            XFree(machine.value);
        }
    }

    // _NET_WM_ICON is a list of longs on the client side, whatever their size.
    const auto& icon = program_icon();
    std::vector<long> icon_property;
    icon_property.reserve(icon.size() + 2);
    icon_property.push_back(program_icon_side);
    icon_property.push_back(program_icon_side);
    for (const std::uint32_t pixel : icon) icon_property.push_back(static_cast<long>(pixel));
    XChangeProperty(state.display, state.window, XInternAtom(state.display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(icon_property.data()),
                    static_cast<int>(icon_property.size()));
}

Bool is_map_notify(Display*, XEvent* event, XPointer window) {
    return event->type == MapNotify && event->xmap.window == *reinterpret_cast<Window*>(window);
}

// Waits, with a time limit, for the server to map the window; the events in
// between stay queued for the event loop.
bool wait_until_mapped(BackendState& state) {
    const auto end = std::chrono::steady_clock::now() + map_time_limit;
    XEvent event;
    for (;;) {
        if (XCheckIfEvent(state.display, &event, is_map_notify, reinterpret_cast<XPointer>(&state.window)) != 0)
            return true;
        if (state.lost) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{ConnectionNumber(state.display), POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
}

bool window_manager_running(BackendState& state) {
    const Atom check = XInternAtom(state.display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(state.display, RootWindow(state.display, state.screen_number), check, 0, 1,
                                          False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                       data != nullptr && count == 1;
    if (data != nullptr) XFree(data);
    return found;
}

void request_focus(BackendState& state) {
    if (window_manager_running(state)) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = state.window;
        event.xclient.message_type = XInternAtom(state.display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // a normal application asks
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(state.display, RootWindow(state.display, state.screen_number), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    // Refused (BadMatch) when a window manager has not shown the window yet; the
    // error handler takes that quietly.
    XSetInputFocus(state.display, state.window, RevertToParent, CurrentTime);
}

void destroy_window(BackendState& state) {
    if (state.window == None) return;
    // After a lost connection these calls only free the client side: Xlib sends
    // nothing on a connection it has marked dead. The server has dropped the window
    // and given its saver back by itself.
    release_screen_saver(state.saver, state.lost ? nullptr : state.display);
    state.saver = nullptr;
    x11_keyboard_close(state.keyboard);
    state.keyboard = nullptr;
    XFreeGC(state.display, state.gc);
    state.gc = nullptr;
    if (!state.lost) XDestroyWindow(state.display, state.window);
    state.window = None;
    if (state.cursor != None && !state.lost) XFreeCursor(state.display, state.cursor);
    state.cursor = None;
    if (state.lost) return;
    leave_full_screen_mode(state.display, state.screen_number, state.saved_mode);
    XSync(state.display, False);
}

// Creates the window in the mode screen.full_screen asks for, maps it and shows
// the picture. False (with nothing left made) when it can not.
bool create_window(BackendState& state) {
    ScreenRecord& screen = *state.screen;
    const Window root = RootWindow(state.display, state.screen_number);
    XSetWindowAttributes attributes{};
    unsigned long mask = CWBorderPixel | CWColormap | CWCursor;
    attributes.border_pixel = 0;
    attributes.colormap = state.colormap;
    state.cursor = XCreateFontCursor(state.display, XC_left_ptr);
    attributes.cursor = state.cursor;
    if (screen.full_screen) {
        DisplayArea display_area;
        if (!enter_full_screen_mode(state.display, state.screen_number, screen.width, screen.height,
                                    screen.refresh_rate, display_area, state.saved_mode)) {
            XFreeCursor(state.display, state.cursor);
            state.cursor = None;
            return false;
        }
        state.window_area = display_area;
        state.picture_top = centred_offset(display_area.height, screen.height);
        // The server paints what the picture does not cover black.
        attributes.background_pixel = BlackPixel(state.display, state.screen_number);
        attributes.override_redirect = True;
        mask |= CWBackPixel | CWOverrideRedirect;
    } else {
        const DisplayArea monitor = primary_monitor(state.display, state.screen_number);
        state.window_area = {monitor.x + centred_offset(monitor.width, screen.width),
                             monitor.y + centred_offset(monitor.height, screen.height), screen.width, screen.height};
        state.picture_top = 0;
        // No background: the server never paints a colour of its own over the picture.
        attributes.background_pixmap = None;
        mask |= CWBackPixmap;
    }
    state.window = XCreateWindow(state.display, root, state.window_area.x, state.window_area.y,
                                 static_cast<unsigned>(state.window_area.width),
                                 static_cast<unsigned>(state.window_area.height), 0, state.depth, InputOutput,
                                 state.visual, mask, &attributes);
    if (state.window == None) {
        leave_full_screen_mode(state.display, state.screen_number, state.saved_mode);
        XFreeCursor(state.display, state.cursor);
        state.cursor = None;
        return false;
    }
    state.gc = XCreateGC(state.display, state.window, 0, nullptr);
    set_static_properties(state);
    set_title_properties(state);

    state.keyboard = x11_keyboard_open(state.display, state.window);
    XSelectInput(state.display, state.window,
                 ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask |
                     x11_keyboard_event_mask(state.keyboard));
    XMapRaised(state.display, state.window);
    const bool mapped = wait_until_mapped(state);
    if (state.lost) {
        destroy_window(state);
        return false;
    }
    if (mapped) request_focus(state);
    state.saver = hold_screen_saver(state.display, state.window);

    // Black until drawn: the whole (zeroed or current) picture at once.
    flag_all_rows(screen);
    x11_present(screen);
    XSync(state.display, False);
    if (state.lost) {
        destroy_window(state);
        return false;
    }
    return true;
}

void full_screen_switch(ScreenRecord& screen, BackendState& state) {
    // Where no display size fits (the usual case today) the window would only come
    // back as it was: it stays, without a flicker, and keeps its place among the
    // desktop's windows.
    if (!screen.no_switch && !screen.full_screen &&
        !full_screen_mode_exists(state.display, state.screen_number, screen.width, screen.height)) {
        flag_all_rows(screen);
        screen.active = true;
        return;
    }
    switch_screen_mode(screen, state, destroy_window, create_window);
}

void close_connection(BackendState& state) {
    destroy_image(state);
    if (state.own_colormap && !state.lost) XFreeColormap(state.display, state.colormap);
    // After a lost connection XCloseDisplay only frees the client side.
    if (state.display != nullptr) XCloseDisplay(state.display);
    state.display = nullptr;
}

}  // namespace

int& last_x_error() { return x_error_code; }

bool x11_start(ScreenRecord& screen, const char* title, ImageTransfer transfer) {
    auto* state = new BackendState;
    state->screen = &screen;
    state->transfer = transfer;
    state->title = title != nullptr ? title : "";
    state->display = XOpenDisplay(nullptr);
    if (state->display == nullptr) {
        delete state;
        return false;
    }
    XSetErrorHandler(note_x_error);
    XSetIOErrorHandler(quiet_io_error);
    XSetIOErrorExitHandler(state->display, connection_gone, state);
    state->screen_number = DefaultScreen(state->display);
    state->wm_protocols = XInternAtom(state->display, "WM_PROTOCOLS", False);
    state->wm_delete_window = XInternAtom(state->display, "WM_DELETE_WINDOW", False);
    state->net_wm_name = XInternAtom(state->display, "_NET_WM_NAME", False);
    state->utf8_string = XInternAtom(state->display, "UTF8_STRING", False);
    int opcode = 0;
    int xkb_error_base = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (XkbQueryExtension(state->display, &opcode, &state->xkb_event_base, &xkb_error_base, &major, &minor) != 0) {
        XkbSelectEvents(state->display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask, XkbNewKeyboardNotifyMask);
    } else {
        state->xkb_event_base = -1;
    }

    screen.backend_state = state;
    if (!use_visual(*state) || !create_image(*state) || !create_window(*state)) {
        destroy_window(*state);
        close_connection(*state);
        screen.backend_state = nullptr;
        delete state;
        return false;
    }
    return true;
}

void x11_present(ScreenRecord& screen) {
    BackendState* state = screen.backend_state;
    if (state == nullptr || state->lost || state->window == None || state->image == nullptr) return;
    const RowBand band = flagged_band(screen);
    if (band.empty()) return;
    convert_band_into_image(screen, band, *state->image);
    put_image_rows(*state, band.first, band.last);
    if (state->lost) {
        // The rows never arrived: they stay flagged.
        report_if_lost(screen, *state);
        return;
    }
    clear_row_flags(screen, band);
}

void x11_handle_events(ScreenRecord& screen) {
    BackendState* state = screen.backend_state;
    if (state == nullptr) return;
    bool switch_wanted = false;
    while (!state->lost && XPending(state->display) > 0) {
        XEvent event;
        XNextEvent(state->display, &event);
        // The input method sees every event first (compose, dead keys, its own windows).
        if (XFilterEvent(&event, None) != 0) continue;
        if (state->xkb_event_base >= 0 && event.type == state->xkb_event_base) {
            const auto* xkb = reinterpret_cast<XkbAnyEvent*>(&event);
            if (xkb->xkb_type == XkbNewKeyboardNotify) x11_keyboard_mapping_changed(state->keyboard, &event);
            continue;
        }
        if (event.type == MappingNotify) {
            x11_keyboard_mapping_changed(state->keyboard, &event);
            continue;
        }
        if (event.xany.window != state->window) continue;
        switch (event.type) {
        case FocusIn:
        case FocusOut:
            if (event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior) break;
            screen.active = event.type == FocusIn;
            flag_all_rows(screen);
            x11_keyboard_focus(state->keyboard, screen.active);
            break;
        case Expose:
            flag_all_rows(screen);
            break;
        case ClientMessage:
            if (event.xclient.format != 32) break;
            if (event.xclient.message_type == state->wm_protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == state->wm_delete_window) {
                queue_key(close_request);
            }
            break;
        case KeyPress:
            if (x11_keyboard_key_press(state->keyboard, &event.xkey) == KeyPressResult::full_screen_switch &&
                screen.active)
                switch_wanted = true;
            break;
        default:
            break;
        }
    }
    if (switch_wanted && !state->lost) full_screen_switch(screen, *state);
    report_if_lost(screen, *state);
}

void x11_set_title(ScreenRecord& screen, const char* title) {
    BackendState* state = screen.backend_state;
    if (state == nullptr) return;
    state->title = title != nullptr ? title : "";
    if (state->lost || state->window == None) return;
    set_title_properties(*state);
    // Taken by the server before set_window_title returns.
    XSync(state->display, False);
}

void x11_stop(ScreenRecord& screen) {
    BackendState* state = screen.backend_state;
    if (state == nullptr) return;
    destroy_window(*state);
    close_connection(*state);
    screen.backend_state = nullptr;
    delete state;
}

void sound_bell(ScreenRecord& screen) {
    BackendState* state = screen.backend_state;
    if (state == nullptr || state->lost) return;
    XKeyboardState before{};
    XGetKeyboardControl(state->display, &before);
    XKeyboardControl tone{};
    tone.bell_pitch = 1000;
    tone.bell_duration = 250;
    XChangeKeyboardControl(state->display, KBBellPitch | KBBellDuration, &tone);
    XBell(state->display, 0);
    // The server sounds the bell with the values in force when it takes the request,
    // so the user's own can go back at once.
    XKeyboardControl restore{};
    restore.bell_pitch = static_cast<int>(before.bell_pitch);
    restore.bell_duration = static_cast<int>(before.bell_duration);
    XChangeKeyboardControl(state->display, KBBellPitch | KBBellDuration, &restore);
    XFlush(state->display);
}

}  // namespace orvane::screen
