// The X11 window of the screen: the connection, the window with its properties,
// presentation of the flagged band, the event loop, the full-screen switch, the
// bell and the lost connection. Window thread only: this thread opens the
// connection, and no other thread makes an Xlib call on it.
#include "screen/x11/window.h"

#include "screen/error_line.h"
#include "screen/full_screen_switch.h"
#include "screen/key_queue.h"
#include "screen/screen.h"
#include "screen/screen_backend.h"
#include "screen/screen_record.h"
#include "screen/wake_event.h"
#include "screen/window_placement.h"
#include "screen/window_platform.h"
#include "screen/windows_1252.h"
#include "screen/x11/compound_text.h"
#include "screen/x11/keyboard.h"
#include "screen/x11/screensaver.h"
#include "screen/x11/visual.h"
#include "screen/x11/window_icon.h"
#include "screen/x11/window_manager.h"

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <X11/cursorfont.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>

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
// below decides what happens instead. The line goes out in one write, and only
// where standard error takes it at once: a full pipe must not hold the window
// thread, and with it the program's end (close_screen waits for this thread).
int quiet_io_error(Display*) {
    static bool told = false;
    if (!told) write_error_line("orvane: the connection to the X server was lost\n");
    told = true;
    return 0;
}

void connection_gone(Display*, void* user_data) { static_cast<BackendState*>(user_data)->lost = true; }

// For what Xlib allocates and XFree gives back.
struct FreeX {
    void operator()(void* memory) const { XFree(memory); }
};

// Once per lost connection, screen lock not held: the program ends after the work
// under way, through its normal end. Queued here and not handed: the window thread
// stops before its next exchange.
void report_if_lost(ScreenRecord& screen, BackendState& state) {
    if (!state.lost || state.lost_reported) return;
    state.lost_reported = true;
    report_connection_lost();
    {
        const std::lock_guard<std::mutex> guard(screen_lock());
        queue_key(close_request);
    }
    screen.running.store(false);
}

bool use_visual(BackendState& state) {
    const ChosenVisual chosen = choose_visual(state.display.get(), state.screen_number);
    if (chosen.visual == nullptr) {
        // Every back-end and both modes ask again: say it once. Without a window the
        // program goes on, as it does without a display.
        static bool told = false;
        if (!told) write_error_line("orvane: the X server offers no visual that can show the window\n");
        told = true;
        return false;
    }
    state.visual = chosen.visual;
    state.depth = chosen.depth;
    if (chosen.visual == DefaultVisual(state.display.get(), state.screen_number)) {
        state.colormap = DefaultColormap(state.display.get(), state.screen_number);
    } else {
        state.colormap = XCreateColormap(state.display.get(), RootWindow(state.display.get(), state.screen_number),
                                         chosen.visual, AllocNone);
        state.own_colormap = true;
    }
    return true;
}

void set_title_properties(BackendState& state) {
    const std::string utf8 = windows_1252_to_utf8(state.title);
    XChangeProperty(state.display.get(), state.window, state.net_wm_name, state.utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    // WM_NAME for the tools that read only that.
    set_wm_name(state.display.get(), state.window, utf8);
}

void set_static_properties(BackendState& state) {
    char res_name[] = "orvane";
    char res_class[] = "Orvane";
    XClassHint class_hint{res_name, res_class};
    XSetClassHint(state.display.get(), state.window, &class_hint);

    // A fixed size, except for a window that starts in full screen.
    set_size_hints(state.display.get(), state.window, state.window_area.x, state.window_area.y, state.window_area.width,
                   state.window_area.height, !state.screen->full_screen);
    const std::unique_ptr<XWMHints, FreeX> hints(XAllocWMHints());
    if (hints != nullptr) {
        hints->flags = InputHint | StateHint;
        hints->input = True;
        hints->initial_state = NormalState;
        XSetWMHints(state.display.get(), state.window, hints.get());
    }
    XSetWMProtocols(state.display.get(), state.window, &state.wm_delete_window, 1);

    const long pid = static_cast<long>(getpid());
    Display* display = state.display.get();
    XChangeProperty(display, state.window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        char* host_list[] = {host};
        XTextProperty machine{};
        if (XStringListToTextProperty(host_list, 1, &machine) != 0) {
            XSetWMClientMachine(state.display.get(), state.window, &machine);
            XFree(machine.value);
        }
    }

    set_window_icon(state.display.get(), state.window);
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
        if (XCheckIfEvent(state.display.get(), &event, is_map_notify, reinterpret_cast<XPointer>(&state.window)) != 0)
            return true;
        if (state.lost) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{ConnectionNumber(state.display.get()), POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
}

void request_focus(BackendState& state) {
    if (window_manager_present(state.display.get(), state.screen_number))
        ask_for_activation(state.display.get(), state.screen_number, state.window);
    // Refused (BadMatch) when a window manager has not shown the window yet; the
    // error handler takes that quietly.
    XSetInputFocus(state.display.get(), state.window, RevertToParent, CurrentTime);
}

void destroy_window(BackendState& state) {
    if (state.window == None) return;
    // After a lost connection these calls only free the client side: Xlib sends
    // nothing on a connection it has marked dead. The server has dropped the window
    // and given its saver back by itself.
    x11_keyboard_close(state.keyboard);
    state.keyboard = nullptr;
    XFreeGC(state.display.get(), state.gc);
    state.gc = nullptr;
    if (!state.lost) XDestroyWindow(state.display.get(), state.window);
    state.window = None;
    if (state.cursor != None && !state.lost) XFreeCursor(state.display.get(), state.cursor);
    state.cursor = None;
    if (!state.lost) leave_full_screen_mode(state.display.get(), state.screen_number, state.saved_mode);
    // The saver last: the session bus may take up to its time limit, and the display
    // is back in its own mode before close_screen could stop waiting.
    release_screen_saver(state.saver, state.lost ? nullptr : state.display.get());
    state.saver = nullptr;
    if (!state.lost) XSync(state.display.get(), False);
}

// Under a window manager the display mode is set where one fits, as without one;
// the window manager then gives the window the whole display either way.
void enter_managed_full_screen_mode(BackendState& state) {
    const ScreenRecord& screen = *state.screen;
    if (!full_screen_mode_exists(state.display.get(), state.screen_number, screen.width, screen.height)) return;
    DisplayArea display_area;
    enter_full_screen_mode(state.display.get(), state.screen_number, screen.width, screen.height, screen.refresh_rate,
                           display_area, state.saved_mode);
}

// Creates the window in the mode screen.full_screen asks for, maps it and shows
// the picture. False (with nothing left made) when it can not.
bool create_window(BackendState& state) {
    ScreenRecord& screen = *state.screen;
    const Window root = RootWindow(state.display.get(), state.screen_number);
    XSetWindowAttributes attributes{};
    // Black wherever the picture does not reach (a window manager that enlarges the
    // window, full screen), painted by the server, so nothing stale ever shows.
    unsigned long mask = CWBackPixel | CWBorderPixel | CWColormap | CWCursor;
    attributes.background_pixel = BlackPixel(state.display.get(), state.screen_number);
    attributes.border_pixel = 0;
    attributes.colormap = state.colormap;
    state.cursor = XCreateFontCursor(state.display.get(), XC_left_ptr);
    attributes.cursor = state.cursor;
    // Full screen through a window manager that offers it; a borderless window over
    // the whole display only where none does.
    state.override_redirect =
        screen.full_screen && !window_manager_offers_full_screen(state.display.get(), state.screen_number);
    state.keyboard_grabbed = false;
    state.full_screen_asked = false;
    if (state.override_redirect) {
        DisplayArea display_area;
        if (!enter_full_screen_mode(state.display.get(), state.screen_number, screen.width, screen.height,
                                    screen.refresh_rate, display_area, state.saved_mode)) {
            XFreeCursor(state.display.get(), state.cursor);
            state.cursor = None;
            return false;
        }
        state.window_area = display_area;
        attributes.override_redirect = True;
        mask |= CWOverrideRedirect;
    } else {
        const DisplayArea monitor = primary_monitor(state.display.get(), state.screen_number);
        const int width = screen.width * state.scale;
        const int height = screen.height * state.scale;
        state.window_area = {monitor.x + centred_offset(monitor.width, width),
                             monitor.y + centred_offset(monitor.height, height), width, height};
        if (screen.full_screen) enter_managed_full_screen_mode(state);
    }
    state.picture =
        place_picture(state.window_area.width, state.window_area.height, screen.width, screen.height, state.scale);
    state.window =
        XCreateWindow(state.display.get(), root, state.window_area.x, state.window_area.y,
                      static_cast<unsigned>(state.window_area.width), static_cast<unsigned>(state.window_area.height),
                      0, state.depth, InputOutput, state.visual, mask, &attributes);
    if (state.window == None) {
        leave_full_screen_mode(state.display.get(), state.screen_number, state.saved_mode);
        XFreeCursor(state.display.get(), state.cursor);
        state.cursor = None;
        return false;
    }
    state.gc = XCreateGC(state.display.get(), state.window, 0, nullptr);
    set_static_properties(state);
    set_title_properties(state);
    if (screen.full_screen && !state.override_redirect) start_in_full_screen(state.display.get(), state.window);

    state.keyboard = x11_keyboard_open(state.display.get(), state.window);
    XSelectInput(state.display.get(), state.window,
                 ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask | PropertyChangeMask |
                     x11_keyboard_event_mask(state.keyboard));
    XMapRaised(state.display.get(), state.window);
    const bool mapped = wait_until_mapped(state);
    if (state.lost) {
        destroy_window(state);
        return false;
    }
    if (mapped) request_focus(state);
    // No window manager gives a window that passes it by the focus: under XWayland
    // the focus stays None. Keys reach it through the keyboard taken here.
    if (mapped && state.override_redirect) state.keyboard_grabbed = grab_keyboard(state.display.get(), state.window);
    state.saver = hold_screen_saver(state.display.get(), state.window);
    if (state.lost) {
        destroy_window(state);
        return false;
    }
    // Black until drawn: the whole (zeroed or current) picture at the next exchange.
    state.repaint_wanted = true;
    return true;
}

// The managed window in or out of full screen, asked of the window manager: the
// window stays, with its keyboard focus and its place among the desktop's windows.
void switch_through_window_manager(ScreenRecord& screen, BackendState& state) {
    const bool on = !screen.full_screen;
    const DisplayArea& area = state.window_area;
    if (on) {
        enter_managed_full_screen_mode(state);
        // A window of fixed size is one that some window managers refuse to enlarge.
        set_size_hints(state.display.get(), state.window, area.x, area.y, area.width, area.height, false);
    } else {
        leave_full_screen_mode(state.display.get(), state.screen_number, state.saved_mode);
    }
    ask_for_full_screen(state.display.get(), state.screen_number, state.window, on);
    if (!on) set_size_hints(state.display.get(), state.window, area.x, area.y, area.width, area.height, true);
    screen.full_screen = on;
    state.full_screen_asked = true;
    state.repaint_wanted = true;
    screen.active = true;
}

// _NET_WM_STATE changed. The window manager may take the window into full screen or
// out of it by itself (its own menu, another program's request): the switch then
// follows, so the next Alt+Enter goes the other way. A reading that still differs
// from what this program last asked is the state from before the request.
void window_state_changed(ScreenRecord& screen, BackendState& state) {
    if (state.override_redirect) return;
    const bool full = window_is_full_screen(state.display.get(), state.window);
    if (state.full_screen_asked) {
        if (full == screen.full_screen) state.full_screen_asked = false;
        return;
    }
    if (full == screen.full_screen) return;
    const DisplayArea& area = state.window_area;
    if (!full) leave_full_screen_mode(state.display.get(), state.screen_number, state.saved_mode);
    set_size_hints(state.display.get(), state.window, area.x, area.y, area.width, area.height, !full);
    screen.full_screen = full;
}

// The window has a new size: the picture takes its place in it and is drawn there
// again. Rows presented at the old place after the server resized the window (and
// painted it black) are wiped first, so no stale copy stays behind.
void window_resized(ScreenRecord& screen, BackendState& state, int width, int height) {
    const PicturePlace place = place_picture(width, height, screen.width, screen.height, state.scale);
    if (place.scale == state.picture.scale && place.left == state.picture.left && place.top == state.picture.top)
        return;
    state.picture = place;
    XClearWindow(state.display.get(), state.window);
    state.repaint_wanted = true;
}

void full_screen_switch(ScreenRecord& screen, BackendState& state) {
    if (screen.no_switch) return;
    if (!state.override_redirect && window_manager_offers_full_screen(state.display.get(), state.screen_number)) {
        switch_through_window_manager(screen, state);
        return;
    }
    // Where no display size fits (the usual case today) the window would only come
    // back as it was: it stays, without a flicker, and keeps its place among the
    // desktop's windows.
    if (!screen.full_screen &&
        !full_screen_mode_exists(state.display.get(), state.screen_number, screen.width, screen.height)) {
        state.repaint_wanted = true;
        screen.active = true;
        return;
    }
    switch_screen_mode(screen, state, destroy_window, create_window);
}

void close_connection(BackendState& state) {
    destroy_image(state);
    if (state.own_colormap && !state.lost) XFreeColormap(state.display.get(), state.colormap);
    // After a lost connection XCloseDisplay only frees the client side.
    state.display.reset();
}

}  // namespace

int& last_x_error() { return x_error_code; }

bool x11_start(ScreenRecord& screen, const char* title, ImageTransfer transfer) {
    auto state = std::make_unique<BackendState>();
    state->screen = &screen;
    state->transfer = transfer;
    state->title = title != nullptr ? title : "";
    state->display.reset(XOpenDisplay(nullptr));
    if (state->display == nullptr) return false;
    XSetErrorHandler(note_x_error);
    XSetIOErrorHandler(quiet_io_error);
    XSetIOErrorExitHandler(state->display.get(), connection_gone, state.get());
    state->screen_number = DefaultScreen(state->display.get());
    state->scale = display_window_scale(state->display.get());
    state->wm_protocols = XInternAtom(state->display.get(), "WM_PROTOCOLS", False);
    state->wm_delete_window = XInternAtom(state->display.get(), "WM_DELETE_WINDOW", False);
    state->net_wm_name = XInternAtom(state->display.get(), "_NET_WM_NAME", False);
    state->utf8_string = XInternAtom(state->display.get(), "UTF8_STRING", False);
    int opcode = 0;
    int xkb_error_base = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    Display* display = state->display.get();
    if (XkbQueryExtension(display, &opcode, &state->xkb_event_base, &xkb_error_base, &major, &minor) != 0) {
        XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask, XkbNewKeyboardNotifyMask);
    } else {
        state->xkb_event_base = -1;
    }

    screen.backend_state = state.get();
    if (!use_visual(*state) || !create_image(*state) || !create_window(*state)) {
        destroy_window(*state);
        close_connection(*state);
        screen.backend_state = nullptr;
        return false;
    }
    // The first picture is on the screen before open_screen returns.
    exchange_with_window(screen);
    XSync(state->display.get(), False);
    report_if_lost(screen, *state);
    if (state->lost) {
        destroy_window(*state);
        close_connection(*state);
        screen.backend_state = nullptr;
        return false;
    }
    state.release();  // x11_stop frees it
    // Opening the input method (its compose table), the keyboard map and the icon
    // leave much freed memory behind in the heap; the program then sleeps for hours,
    // so the pages go back to the system now rather than stay with it.
    malloc_trim(0);
    return true;
}

void x11_wait(ScreenRecord& screen, int timeout_ms) {
    BackendState* state = screen.backend_state;
    WakeEvent& wake = window_wake();
    if (state == nullptr || state->lost) {
        wake.wait(timeout_ms);
        return;
    }
    Display* display = state->display.get();
    XFlush(display);
    // Events that Xlib has already read (while waiting for a reply, say) would
    // never make the connection readable again.
    if (XEventsQueued(display, QueuedAlready) > 0) return;
    // A band that could not go is tried again soon.
    if (!state->unsent.empty() && (timeout_ms < 0 || timeout_ms > 10)) timeout_ms = 10;
    pollfd ready[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake.handle(), POLLIN, 0}};
    const nfds_t count = wake.handle() >= 0 ? 2 : 1;
    // Without a wake-up descriptor nothing would end the wait: look again often.
    if (count == 1 && (timeout_ms < 0 || timeout_ms > 10)) timeout_ms = 10;
    poll(ready, count, timeout_ms);
    wake.clear();
}

void x11_take_rows(ScreenRecord& screen) {
    BackendState* state = screen.backend_state;
    if (state == nullptr || state->lost || state->window == None || state->picture_count == 0) return;
    const RowBand band = band_due_for_window(screen, state->unsent, state->repaint_wanted);
    if (band.empty()) return;
    // Both pictures still being read: the rows stay flagged, and the server's
    // completion event wakes the thread for them.
    const int picture = free_picture(*state);
    if (picture < 0) return;
    XImage& image = *state->pictures[static_cast<std::size_t>(picture)].image;
    convert_band_into_image(screen, band, state->picture.scale, image);
    clear_row_flags(screen, band);
    state->band = band;
    state->band_picture = picture;
}

void x11_send_rows(ScreenRecord& screen) {
    BackendState* state = screen.backend_state;
    if (state == nullptr || state->band.empty()) return;
    const RowBand band = std::exchange(state->band, RowBand{});
    if (!state->lost && state->window != None) put_image_rows(*state, state->band_picture, band.first, band.last);
    if (state->lost || state->window == None) {
        // The rows never arrived: they are flagged again.
        state->unsent = band;
        report_if_lost(screen, *state);
    }
}

void x11_handle_events(ScreenRecord& screen) {
    BackendState* state = screen.backend_state;
    if (state == nullptr) return;
    bool switch_wanted = false;
    bool seen_events = false;
    while (!state->lost && XPending(state->display.get()) > 0) {
        seen_events = true;
        XEvent event;
        XNextEvent(state->display.get(), &event);
        // The input method sees every event first (compose, dead keys, its own windows).
        if (XFilterEvent(&event, None) != 0) continue;
        if (state->xkb_event_base >= 0 && event.type == state->xkb_event_base) {
            const auto* xkb = reinterpret_cast<XkbAnyEvent*>(&event);
            if (xkb->xkb_type == XkbNewKeyboardNotify) x11_keyboard_mapping_changed(state->keyboard, &event);
            continue;
        }
        if (event.type == state->shm_completion) {
            picture_done(*state, event);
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
            // The focus moved while this window holds the keyboard: keys still come here.
            if (state->keyboard_grabbed && event.xfocus.mode == NotifyWhileGrabbed) break;
            screen.active = event.type == FocusIn;
            state->repaint_wanted = true;
            x11_keyboard_focus(state->keyboard, screen.active);
            break;
        case Expose: state->repaint_wanted = true; break;
        case ConfigureNotify: window_resized(screen, *state, event.xconfigure.width, event.xconfigure.height); break;
        case PropertyNotify:
            if (event.xproperty.atom == window_state_atom(state->display.get())) window_state_changed(screen, *state);
            break;
        case ClientMessage:
            if (event.xclient.format != 32) break;
            if (event.xclient.message_type == state->wm_protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == state->wm_delete_window) {
                hand_key(close_request);
            }
            break;
        case KeyPress:
            if (x11_keyboard_key_press(state->keyboard, &event.xkey) == KeyPressResult::full_screen_switch &&
                screen.active)
                switch_wanted = true;
            break;
        default: break;
        }
    }
    if (switch_wanted && !state->lost) full_screen_switch(screen, *state);
    // A keyboard refused at the map (another client's grab) is asked for again as
    // the window's events come in.
    if (seen_events && !state->lost && state->override_redirect && !state->keyboard_grabbed && state->window != None)
        state->keyboard_grabbed = grab_keyboard(state->display.get(), state->window);
    report_if_lost(screen, *state);
}

void x11_set_title(ScreenRecord& screen, const char* title) {
    BackendState* state = screen.backend_state;
    if (state == nullptr) return;
    state->title = title != nullptr ? title : "";
    if (state->lost || state->window == None) return;
    set_title_properties(*state);
    // Taken by the server before set_window_title returns.
    XSync(state->display.get(), False);
}

void x11_stop(ScreenRecord& screen) {
    std::unique_ptr<BackendState> state(screen.backend_state);  // made by x11_start
    if (state == nullptr) return;
    destroy_window(*state);
    close_connection(*state);
    screen.backend_state = nullptr;
}

void sound_bell(ScreenRecord& screen) {
    BackendState* state = screen.backend_state;
    if (state == nullptr || state->lost) return;
    XKeyboardState before{};
    XGetKeyboardControl(state->display.get(), &before);
    XKeyboardControl tone{};
    tone.bell_pitch = 1000;
    tone.bell_duration = 250;
    XChangeKeyboardControl(state->display.get(), KBBellPitch | KBBellDuration, &tone);
    XBell(state->display.get(), 0);
    // The server sounds the bell with the values in force when it takes the request,
    // so the user's own can go back at once.
    XKeyboardControl restore{};
    restore.bell_pitch = static_cast<int>(before.bell_pitch);
    restore.bell_duration = static_cast<int>(before.bell_duration);
    XChangeKeyboardControl(state->display.get(), KBBellPitch | KBBellDuration, &restore);
    XFlush(state->display.get());
}

}  // namespace orvane::screen
