// The X11 window of the screen: the connection, the window's life with its
// properties, the conversion and sending of a band, the event loop, the bell and
// the lost connection; the full-screen switch's policy is full_screen.cpp's.
// Window thread only: this thread opens the connection, and no other thread makes
// an Xlib call on it.
#include "screen/x11/window.h"

#include "common/error_line.h"
#include "screen/key_queue.h"
#include "screen/screen.h"
#include "screen/screen_backend.h"
#include "screen/screen_record.h"
#include "screen/wake_event.h"
#include "screen/window_placement.h"
#include "screen/window_platform.h"
#include "screen/windows_1252.h"
#include "screen/x11/compound_text.h"
#include "screen/x11/full_screen.h"
#include "screen/x11/keyboard.h"
#include "screen/x11/screensaver.h"
#include "screen/x11/visual.h"
#include "screen/x11/window_icon.h"
#include "screen/x11/window_manager.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <X11/cursorfont.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>

namespace orvane::screen {

namespace {

// How long start waits for the server (or a window manager) to map the window.
constexpr auto map_time_limit = std::chrono::seconds(2);

// What the window asks of the server for itself; the input method may add to it.
constexpr long window_event_mask =
    ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask | PropertyChangeMask;

// The input method is opened once the window has shown what the application drew
// first: after the band that follows the start's own black picture, once the
// drawing has paused this long, and at the latest this long after the window
// appeared, for a program that draws nothing.
constexpr int drawing_pause_ms = 5;
constexpr auto input_method_delay = std::chrono::milliseconds(100);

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

void connection_gone(Display*, void* user_data) { static_cast<X11Connection*>(user_data)->lost = true; }

// Xlib calls this after every request the start makes, once the server has answered
// it where it needs an answer: a start that keeps coming back here is being answered.
int request_done(Display*) {
    note_window_system_answered();
    return 0;
}

// For what Xlib allocates and XFree gives back.
struct FreeX {
    void operator()(void* memory) const { XFree(memory); }
};

// Once per lost connection, screen lock not held: the program ends after the work
// under way, through its normal end. Queued here and not handed: the window thread
// stops before its next exchange.
void report_if_lost(ScreenRecord& screen, X11Connection& connection) {
    if (!connection.lost || connection.lost_reported) return;
    connection.lost_reported = true;
    report_connection_lost();
    {
        const std::lock_guard<std::mutex> guard(screen_lock());
        queue_key(close_request);
    }
    screen.running.store(false);
}

bool use_visual(X11Connection& connection) {
    Display* display = connection.display.get();
    const ChosenVisual chosen = choose_visual(display, connection.screen_number);
    if (chosen.visual == nullptr) {
        // Every back-end and both modes ask again: say it once. Without a window the
        // program goes on, as it does without a display.
        note_why_no_window("orvane: the X server offers no visual that can show the window\n");
        return false;
    }
    connection.visual = chosen.visual;
    connection.depth = chosen.depth;
    if (chosen.visual == DefaultVisual(display, connection.screen_number)) {
        connection.colormap = DefaultColormap(display, connection.screen_number);
    } else {
        connection.own_colormap = ServerResource<XFreeColormap>(
            connection,
            XCreateColormap(display, RootWindow(display, connection.screen_number), chosen.visual, AllocNone));
        connection.colormap = connection.own_colormap.get();
    }
    return true;
}

void set_title_properties(X11State& state) {
    const X11Connection& connection = state.connection;
    Display* display = connection.display.get();
    const Window window = state.window->id();
    const std::string utf8 = windows_1252_to_utf8(state.title);
    XChangeProperty(display, window, connection.net_wm_name, connection.utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    // WM_NAME for the tools that read only that.
    set_wm_name(display, window, utf8);
}

void set_static_properties(X11State& state) {
    X11Connection& connection = state.connection;
    Display* display = connection.display.get();
    const X11Window& window = *state.window;
    char res_name[] = "orvane";
    char res_class[] = "Orvane";
    XClassHint class_hint{res_name, res_class};
    XSetClassHint(display, window.id(), &class_hint);

    // A fixed size, except for a window that starts in full screen.
    set_size_hints(display, window.id(), window.area.x, window.area.y, window.area.width, window.area.height,
                   !state.screen->full_screen);
    const std::unique_ptr<XWMHints, FreeX> hints(XAllocWMHints());
    if (hints != nullptr) {
        hints->flags = InputHint | StateHint;
        hints->input = True;
        hints->initial_state = NormalState;
        XSetWMHints(display, window.id(), hints.get());
    }
    XSetWMProtocols(display, window.id(), &connection.wm_delete_window, 1);

    const long pid = static_cast<long>(getpid());
    XChangeProperty(display, window.id(), XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        char* host_list[] = {host};
        XTextProperty machine{};
        if (XStringListToTextProperty(host_list, 1, &machine) != 0) {
            XSetWMClientMachine(display, window.id(), &machine);
            XFree(machine.value);
        }
    }

    set_window_icon(display, window.id());
}

Bool is_map_notify(Display*, XEvent* event, XPointer window) {
    return event->type == MapNotify && event->xmap.window == *reinterpret_cast<Window*>(window);
}

// Waits, with a time limit, for the server to map the window; the events in
// between stay queued for the event loop.
bool wait_until_mapped(X11Connection& connection, Window window) {
    Display* display = connection.display.get();
    const auto end = std::chrono::steady_clock::now() + map_time_limit;
    XEvent event;
    for (;;) {
        if (XCheckIfEvent(display, &event, is_map_notify, reinterpret_cast<XPointer>(&window)) != 0) return true;
        if (connection.lost) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
}

void request_focus(X11Connection& connection, Window window) {
    Display* display = connection.display.get();
    if (window_manager_present(display, connection.screen_number))
        ask_for_activation(display, connection.screen_number, window);
    // Refused (BadMatch) when a window manager has not shown the window yet; the
    // error handler takes that quietly.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
}

// The window has a new size: the picture takes its place in it and is drawn there
// again. Rows presented at the old place after the server resized the window (and
// painted it black) are wiped first, so no stale copy stays behind.
void window_resized(X11State& state, int width, int height) {
    ScreenRecord& screen = *state.screen;
    X11Window& window = *state.window;
    const PicturePlace place = place_picture(width, height, screen.width, screen.height, state.connection.scale);
    if (place.scale == window.picture.scale && place.left == window.picture.left && place.top == window.picture.top)
        return;
    window.picture = place;
    XClearWindow(state.connection.display.get(), window.id());
    screen.repaint_wanted = true;
}

// The keyboard's map and its input method (whose compose table is the slowest part
// of a new window by far) come after the first picture. The heap's pages that they
// (and the icon before them) used and freed go back to the system now: the program
// then sleeps for hours.
void open_input_method(X11State& state, XKeyEvent* key = nullptr) {
    X11Window& window = *state.window;
    window.input_method_due = false;
    const long extra = x11_keyboard_get_ready(window.keyboard.get(), key);
    XSelectInput(state.connection.display.get(), window.id(), window_event_mask | extra);
    malloc_trim(0);
}

// In a wait, before the thread sleeps: opens the input method where it is due and
// returns true (the wait then ends at once), else cuts timeout_ms to when it falls
// due and returns false.
bool open_input_method_when_due(X11State& state, pollfd* ready, nfds_t count, int& timeout_ms) {
    if (!state.window || !state.window->input_method_due) return false;
    const X11Window& window = *state.window;
    const bool drawn = window.bands_sent > 1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(window.created + input_method_delay -
                                                                   std::chrono::steady_clock::now())
                          .count();
    if (!drawn && left > 0) {
        if (timeout_ms < 0 || timeout_ms > left) timeout_ms = static_cast<int>(left);
        return false;
    }
    // Still drawing, or events waiting: they go first, and the next wait comes back.
    if (poll(ready, count, drawn ? drawing_pause_ms : 0) > 0) return false;
    open_input_method(state);
    return true;
}

void close_connection(X11Connection& connection) {
    destroy_image(connection);
    connection.own_colormap.reset();
    // After a lost connection XCloseDisplay only frees the client side.
    connection.display.reset();
}

// The stop of a process that ends right after: what the server and the desktop see
// is given back as destroy_window and close_connection give it back, and nothing
// else. The window goes first, then the display mode and the saver; closing the
// socket then ends the connection, and the server drops what was left of it (the
// cursor, the segments, the input context) without a round trip. Xlib's memory, the
// input method's and the pictures' stay for the process's end, still reachable.
void give_back_for_exit(X11State& state) {
    X11Connection& connection = state.connection;
    Display* display = connection.display.get();
    if (state.window && !connection.lost) {
        X11Window& window = *state.window;
        window.window.reset();
        // Putting the display mode back waits for the server: the window is sent on
        // its way before that. Without a mode to restore it goes out with the saver's
        // request, in one write: each write wakes the server, which on a local
        // display then takes this thread's processor away from it until it is done.
        if (window.saved_mode.changed) XFlush(display);
        leave_full_screen_mode(display, connection.screen_number, window.saved_mode);
    }
    if (state.window) state.window->saver.reset();
    if (connection.lost) return;
    // The requests already sent reach the server before it sees the socket close.
    XFlush(display);
    close(ConnectionNumber(display));
}

// Undoes a start that did not get as far as a window on the screen.
bool refuse_start(ScreenRecord& screen, X11State& state) {
    destroy_window(state);
    close_connection(state.connection);
    screen.backend_state.reset();
    return false;
}

// The event types of XKB and MIT-SHM, when the server has them, and the atoms.
void learn_connection(X11Connection& connection, const ScreenRecord& screen) {
    Display* display = connection.display.get();
    connection.screen_number = DefaultScreen(display);
    // Never larger than the display: a scale beyond it would put the window's
    // corner off the screen.
    const DisplayArea monitor = primary_monitor(display, connection.screen_number);
    connection.scale =
        fitting_scale(display_window_scale(display), screen.width, screen.height, monitor.width, monitor.height);
    // In one round trip, not four: over a slow link (ssh -X) each costs one.
    char* names[] = {const_cast<char*>("WM_PROTOCOLS"), const_cast<char*>("WM_DELETE_WINDOW"),
                     const_cast<char*>("_NET_WM_NAME"), const_cast<char*>("UTF8_STRING")};
    Atom atoms[std::size(names)] = {};
    XInternAtoms(display, names, static_cast<int>(std::size(names)), False, atoms);
    connection.wm_protocols = atoms[0];
    connection.wm_delete_window = atoms[1];
    connection.net_wm_name = atoms[2];
    connection.utf8_string = atoms[3];
    int opcode = 0;
    int xkb_error_base = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &connection.xkb_event_base, &xkb_error_base, &major, &minor) != 0) {
        XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask, XkbNewKeyboardNotifyMask);
    } else {
        connection.xkb_event_base = -1;
    }
}

// One event on the window itself; Alt+Enter is only noted, for after the events.
void handle_window_event(X11State& state, XEvent& event, bool& switch_wanted) {
    ScreenRecord& screen = *state.screen;
    X11Connection& connection = state.connection;
    X11Window& window = *state.window;
    switch (event.type) {
    case FocusIn:
    case FocusOut:
        if (event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior) break;
        // The focus moved while this window holds the keyboard: keys still come here.
        if (window.keyboard_grabbed && event.xfocus.mode == NotifyWhileGrabbed) break;
        screen.active = event.type == FocusIn;
        screen.repaint_wanted = true;
        x11_keyboard_focus(window.keyboard.get(), screen.active);
        break;
    case Expose: screen.repaint_wanted = true; break;
    case ConfigureNotify: window_resized(state, event.xconfigure.width, event.xconfigure.height); break;
    case PropertyNotify:
        if (event.xproperty.atom == window_state_atom(connection.display.get())) window_state_changed(state);
        break;
    case ClientMessage:
        if (event.xclient.format != 32) break;
        if (event.xclient.message_type == connection.wm_protocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == connection.wm_delete_window) {
            hand_key(close_request);
        }
        break;
    case DestroyNotify:
        // Another client has destroyed the window (the program's own are destroyed
        // only once state.window has let go of them): the program can not be seen
        // or reached any more, so this ends it as the close button does.
        hand_key(close_request);
        break;
    case KeyPress:
        if (x11_keyboard_key_press(window.keyboard.get(), &event.xkey) == KeyPressResult::full_screen_switch &&
            screen.active)
            switch_wanted = true;
        break;
    default: break;
    }
}

}  // namespace

int& last_x_error() { return x_error_code; }

void destroy_window(X11State& state) {
    if (!state.window) return;
    X11Connection& connection = state.connection;
    X11Window& window = *state.window;
    // After a lost connection these only free the client side: Xlib sends nothing
    // on a connection it has marked dead, and the server has dropped the window
    // and given its saver back by itself. The input context goes before its window,
    // then the window at once; the saver last (the session bus may take up to its
    // time limit, and the display is back in its own mode before close_screen could
    // stop waiting). No round trip here: the requests reach the server in order, and
    // the connection's close (or the next window's map) waits for them.
    window.keyboard.reset();
    window.window.reset();
    if (!connection.lost) XFlush(connection.display.get());
    window.cursor.reset();
    window.gc.reset();
    if (!connection.lost) leave_full_screen_mode(connection.display.get(), connection.screen_number, window.saved_mode);
    window.saver.reset();
    state.window.reset();
}

bool create_window(X11State& state) {
    ScreenRecord& screen = *state.screen;
    X11Connection& connection = state.connection;
    Display* display = connection.display.get();
    const Window root = RootWindow(display, connection.screen_number);
    X11Window& window = state.window.emplace();
    if (!place_new_window(state, window)) {
        state.window.reset();
        return false;
    }
    window.cursor = ServerResource<XFreeCursor>(connection, XCreateFontCursor(display, XC_left_ptr));
    XSetWindowAttributes attributes{};
    // Black wherever the picture does not reach (a window manager that enlarges the
    // window, full screen), painted by the server, so nothing stale ever shows.
    unsigned long mask = CWBackPixel | CWBorderPixel | CWColormap | CWCursor;
    attributes.background_pixel = BlackPixel(display, connection.screen_number);
    attributes.border_pixel = 0;
    attributes.colormap = connection.colormap;
    attributes.cursor = window.cursor.get();
    if (window.override_redirect) {
        attributes.override_redirect = True;
        mask |= CWOverrideRedirect;
    }
    window.picture =
        place_picture(window.area.width, window.area.height, screen.width, screen.height, connection.scale);
    window.window = ServerResource<XDestroyWindow>(
        connection, XCreateWindow(display, root, window.area.x, window.area.y, static_cast<unsigned>(window.area.width),
                                  static_cast<unsigned>(window.area.height), 0, connection.depth, InputOutput,
                                  connection.visual, mask, &attributes));
    if (window.id() == None) {
        destroy_window(state);
        return false;
    }
    window.gc = GcHandle(XCreateGC(display, window.id(), 0, nullptr), FreeGc{display});
    set_static_properties(state);
    set_title_properties(state);
    announce_full_screen(state);

    // The first window opens without the focus (a user time of 0 asks window
    // managers not to give it): keys typed meanwhile for the terminal or the file
    // manager that started the program would end it. A click or the window
    // manager's focus gives it the keys (the input hint stays True).
    const bool first = !connection.window_shown;
    if (first) {
        const long no_user_time = 0;
        XChangeProperty(display, window.id(), XInternAtom(display, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&no_user_time), 1);
    }

    window.keyboard = x11_keyboard_open(display, window.id(), &connection.lost);
    XSelectInput(display, window.id(), window_event_mask | x11_keyboard_event_mask(window.keyboard.get()));
    settle_window_place(state);
    XMapRaised(display, window.id());
    const bool mapped = wait_until_mapped(connection, window.id());
    if (connection.lost) {
        destroy_window(state);
        return false;
    }
    if (mapped && !first) request_focus(connection, window.id());
    // No window manager gives a window that passes it by the focus: under XWayland
    // the focus stays None. Keys reach it through the keyboard taken here.
    if (mapped && window.override_redirect) window.keyboard_grabbed = grab_keyboard(display, window.id());
    window.saver = hold_screen_saver(display, window.id(), &connection.lost);
    if (connection.lost) {
        destroy_window(state);
        return false;
    }
    // Black until drawn: the whole (zeroed or current) picture at the next exchange.
    screen.repaint_wanted = true;
    connection.window_shown = true;
    return true;
}

bool x11_start(ScreenRecord& screen, const char* title, ImageTransfer transfer) {
    auto owned = std::make_unique<X11State>();
    X11State& state = *owned;
    state.screen = &screen;
    state.title = title != nullptr ? title : "";
    X11Connection& connection = state.connection;
    connection.transfer = transfer;
    connection.display.reset(XOpenDisplay(nullptr));
    if (connection.display == nullptr) {
        // Over ssh without -X, say, nothing else would show that the program runs at all.
        const std::string name = XDisplayName(nullptr);
        note_why_no_window(
            name.empty()
                ? "orvane: no display: running without a window; Ctrl+C or a termination signal ends it\n"
                : "orvane: the X display " + name +
                      " could not be opened: running without a window; Ctrl+C or a termination signal ends it\n");
        return false;
    }
    note_window_system_answered();
    XSetAfterFunction(connection.display.get(), request_done);
    XSetErrorHandler(note_x_error);
    XSetIOErrorHandler(quiet_io_error);
    XSetIOErrorExitHandler(connection.display.get(), connection_gone, &connection);
    learn_connection(connection, screen);

    screen.backend_state = std::move(owned);
    if (!use_visual(connection) || !create_image(connection, screen) || !create_window(state))
        return refuse_start(screen, state);
    // The first picture is on the screen before open_screen returns.
    exchange_with_window(screen);
    XSync(connection.display.get(), False);
    report_if_lost(screen, connection);
    if (connection.lost) return refuse_start(screen, state);
    XSetAfterFunction(connection.display.get(), nullptr);
    return true;
}

void x11_wait(ScreenRecord& screen, int timeout_ms) {
    X11State* state = x11_state(screen);
    WakeEvent& wake = window_wake();
    if (state == nullptr || state->connection.lost) {
        wake.wait(timeout_ms);
        return;
    }
    Display* display = state->connection.display.get();
    XFlush(display);
    if (!watch_completions(state->connection, timeout_ms)) return;
    // Events that Xlib has already read (while waiting for a reply, say) would
    // never make the connection readable again.
    if (XEventsQueued(display, QueuedAlready) > 0) return;
    pollfd ready[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake.handle(), POLLIN, 0}};
    const nfds_t count = wake.valid() ? 2 : 1;
    if (open_input_method_when_due(*state, ready, count, timeout_ms)) return;
    poll(ready, count, timeout_ms);
    wake.clear();
}

bool x11_convert_band(ScreenRecord& screen, RowBand band) {
    X11State* state = x11_state(screen);
    if (state == nullptr || state->connection.lost || !state->window || state->connection.picture_count == 0)
        return false;
    X11Connection& connection = state->connection;
    // Both pictures still being read: the rows stay flagged, and the server's
    // completion event wakes the thread for them.
    const int picture = free_picture(connection);
    if (picture < 0) return false;
    XImage& image = *connection.pictures[static_cast<std::size_t>(picture)].image;
    convert_band_into_image(screen, band, state->window->picture.scale, image);
    connection.band_picture = picture;
    return true;
}

bool x11_send_band(ScreenRecord& screen, RowBand band) {
    X11State* state = x11_state(screen);
    if (state == nullptr) return false;
    X11Connection& connection = state->connection;
    if (!connection.lost && state->window)
        put_image_rows(connection, *state->window, screen.width, connection.band_picture, band);
    if (connection.lost || !state->window) {
        report_if_lost(screen, connection);
        return false;
    }
    ++state->window->bands_sent;
    return true;
}

void x11_handle_events(ScreenRecord& screen) {
    X11State* state = x11_state(screen);
    if (state == nullptr) return;
    X11Connection& connection = state->connection;
    Display* display = connection.display.get();
    bool switch_wanted = false;
    bool seen_events = false;
    while (!connection.lost && XPending(display) > 0) {
        seen_events = true;
        XEvent event;
        XNextEvent(display, &event);
        // A key before the input method is open, or one that it must see: it opens
        // now, so that the key is read as every later one is (a dead key, a compose
        // sequence).
        if (event.type == KeyPress && state->window &&
            (state->window->input_method_due || x11_keyboard_wants_ready(state->window->keyboard.get(), &event.xkey)))
            open_input_method(*state, &event.xkey);
        // The input method sees every event first (compose, dead keys, its own windows).
        if (XFilterEvent(&event, None) != 0) continue;
        X11Keyboard* keyboard = state->window ? state->window->keyboard.get() : nullptr;
        if (connection.xkb_event_base >= 0 && event.type == connection.xkb_event_base) {
            const auto* xkb = reinterpret_cast<XkbAnyEvent*>(&event);
            if (xkb->xkb_type == XkbNewKeyboardNotify && x11_keyboard_mapping_changed(keyboard, &event))
                state->window->input_method_due = true;
            continue;
        }
        if (event.type == connection.shm_completion) {
            picture_done(connection, event);
            continue;
        }
        if (event.type == MappingNotify) {
            if (x11_keyboard_mapping_changed(keyboard, &event)) state->window->input_method_due = true;
            continue;
        }
        if (!state->window || event.xany.window != state->window->id()) continue;
        handle_window_event(*state, event, switch_wanted);
    }
    if (switch_wanted && !connection.lost) full_screen_switch(*state);
    // A keyboard refused at the map (another client's grab) is asked for again as
    // the window's events come in.
    if (seen_events && !connection.lost && state->window && state->window->override_redirect &&
        !state->window->keyboard_grabbed)
        state->window->keyboard_grabbed = grab_keyboard(display, state->window->id());
    report_if_lost(screen, connection);
}

void x11_set_title(ScreenRecord& screen, const char* title) {
    X11State* state = x11_state(screen);
    if (state == nullptr) return;
    state->title = title != nullptr ? title : "";
    if (state->connection.lost || !state->window) return;
    set_title_properties(*state);
    // Taken by the server before set_window_title returns.
    XSync(state->connection.display.get(), False);
}

void x11_stop(ScreenRecord& screen) {
    X11State* state = x11_state(screen);
    if (state == nullptr) return;
    if (screen.process_ends.load()) {
        give_back_for_exit(*state);
        return;
    }
    destroy_window(*state);
    close_connection(state->connection);
    screen.backend_state.reset();
}

void x11_sound_bell(ScreenRecord& screen) {
    X11State* state = x11_state(screen);
    if (state == nullptr || state->connection.lost) return;
    Display* display = state->connection.display.get();
    XKeyboardState before{};
    XGetKeyboardControl(display, &before);
    XKeyboardControl tone{};
    tone.bell_pitch = 1000;
    tone.bell_duration = 250;
    XChangeKeyboardControl(display, KBBellPitch | KBBellDuration, &tone);
    XBell(display, 0);
    // The server sounds the bell with the values in force when it takes the request,
    // so the user's own can go back at once.
    XKeyboardControl restore{};
    restore.bell_pitch = static_cast<int>(before.bell_pitch);
    restore.bell_duration = static_cast<int>(before.bell_duration);
    XChangeKeyboardControl(display, KBBellPitch | KBBellDuration, &restore);
    XFlush(display);
}

}  // namespace orvane::screen
