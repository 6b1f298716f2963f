// The Wayland window of the screen: the connection and its globals, the toplevel
// with its decoration and inhibitors, the configure round, the buffer scale of the
// outputs the window is on, the event loop and the lost connection.
// Window thread only: this thread connects, and no other thread calls libwayland.
//
// The thread never blocks in libwayland: it reads through prepare_read / poll /
// read_events and dispatches what was read with dispatch_pending, and a flush that
// finds the socket full waits for POLLOUT in the next poll.
#include "screen/wayland/window.h"

#include "common/error_line.h"
#include "screen/key_queue.h"
#include "screen/pixel_conversion.h"
#include "screen/screen.h"
#include "screen/screen_backend.h"
#include "screen/wake_event.h"
#include "screen/window_platform.h"
#include "screen/windows_1252.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace orvane::screen {

namespace {

using Clock = std::chrono::steady_clock;

// How long start waits for the compositor's answers in all. A compositor that
// takes the connection and never answers is a refused back-end well before
// open_screen's own limit, so that the X11 back-ends are tried after it.
constexpr auto start_time_limit = std::chrono::seconds(3);
// How long a caption change waits for the compositor to have taken it.
constexpr auto title_time_limit = std::chrono::seconds(1);

// A compositor that once let start run out of time is not asked again in this
// process: open_screen tries every back-end twice (windowed, then full screen), and
// the program would wait for it once more before going on without a window.
std::atomic<bool> compositor_silent{false};

// What the window asks for: the compositor's own versions where lower.
constexpr std::uint32_t compositor_version = 4;  // damage_buffer
constexpr std::uint32_t output_version = 2;      // scale
constexpr std::uint32_t seat_version = 5;        // repeat_info, release

// Once per lost connection, screen lock not held: the program ends after the work
// under way, through its normal end, as after a lost X server.
void report_if_lost(ScreenRecord& screen, WaylandConnection& connection) {
    if (!connection.lost && connection.display != nullptr && wl_display_get_error(connection.display.get()) != 0)
        connection.lost = true;
    if (!connection.lost || connection.lost_reported) return;
    connection.lost_reported = true;
    static bool told = false;
    if (!told) write_error_line("orvane: the connection to the Wayland compositor was lost\n");
    told = true;
    report_connection_lost();
    {
        const std::lock_guard<std::mutex> guard(screen_lock());
        queue_key(close_request);
    }
    screen.running.store(false);
}

// Sends what is waiting without blocking; false when the connection failed. full is
// set when the socket took not all of it.
bool flush(WaylandConnection& connection, bool& full) {
    full = false;
    if (wl_display_flush(connection.display.get()) >= 0) return true;
    if (errno == EAGAIN) {
        full = true;
        return true;
    }
    connection.lost = true;
    return false;
}

// Reads and dispatches events until done is true or end passes; false on either
// the time limit or a lost connection.
bool dispatch_until(WaylandConnection& connection, const bool& done, Clock::time_point end) {
    wl_display* display = connection.display.get();
    while (!done) {
        if (wl_display_dispatch_pending(display) < 0) {
            connection.lost = true;
            return false;
        }
        if (done) break;
        if (wl_display_prepare_read(display) != 0) continue;
        bool full = false;
        if (!flush(connection, full)) {
            wl_display_cancel_read(display);
            return false;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        pollfd ready{wl_display_get_fd(display), static_cast<short>(POLLIN | (full ? POLLOUT : 0)), 0};
        poll(&ready, 1, static_cast<int>(left));
        if ((ready.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            if (wl_display_read_events(display) < 0) {
                connection.lost = true;
                return false;
            }
        } else {
            wl_display_cancel_read(display);
        }
    }
    return true;
}

void sync_done(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener sync_listener = {.done = sync_done};

// A round trip that gives up at end.
bool roundtrip_until(WaylandConnection& connection, Clock::time_point end) {
    bool done = false;
    wl_callback* callback = wl_display_sync(connection.display.get());
    if (callback == nullptr) return false;
    wl_callback_add_listener(callback, &sync_listener, &done);
    const bool answered = dispatch_until(connection, done, end);
    wl_callback_destroy(callback);
    return answered;
}

// The buffer scale: the compositor's preferred fractional scale rounded up where it
// says one; else the largest of the outputs the surface is on, or before it is on
// any, of all outputs (the window appears on one of them).
int wanted_scale(const WaylandConnection& connection, const WaylandWindow* window) {
    if (window != nullptr && window->preferred_scale > 0)
        return std::clamp(static_cast<int>((window->preferred_scale + 119) / 120), 1, largest_window_scale);
    int scale = 0;
    for (const auto& output : connection.outputs) {
        const bool on_it =
            window == nullptr || window->entered.empty() ||
            std::find(window->entered.begin(), window->entered.end(), output->output.get()) != window->entered.end();
        if (on_it) scale = std::max(scale, output->scale);
    }
    return std::clamp(scale, 1, largest_window_scale);
}

// --- the seat and the outputs -------------------------------------------------

void seat_capabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    auto& state = *static_cast<WaylandState*>(data);
    const bool has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (has_keyboard && state.keyboard == nullptr) {
        state.keyboard = wayland_keyboard_open(state.connection.seat.get());
    } else if (!has_keyboard) {
        state.keyboard.reset();
    }
}

void seat_name(void*, wl_seat*, const char*) {}

const wl_seat_listener seat_listener = {.capabilities = seat_capabilities, .name = seat_name};

void output_geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                     const char*, const char*, std::int32_t) {}
void output_mode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
void output_scale(void* data, wl_output*, std::int32_t factor) {
    static_cast<WaylandOutput*>(data)->pending_scale = std::max(1, static_cast<int>(factor));
}
void output_done(void* data, wl_output*) {
    auto& output = *static_cast<WaylandOutput*>(data);
    output.scale = output.pending_scale;
}

const wl_output_listener output_listener = {
    .geometry = output_geometry,
    .mode = output_mode,
    .done = output_done,
    .scale = output_scale,
    .name = nullptr,  // version 4: not asked for
    .description = nullptr,
};

void wm_base_ping(void*, xdg_wm_base* wm_base, std::uint32_t serial) { xdg_wm_base_pong(wm_base, serial); }
const xdg_wm_base_listener wm_base_listener = {.ping = wm_base_ping};

template <typename T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface, std::uint32_t offered,
        std::uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

void global_added(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto& state = *static_cast<WaylandState*>(data);
    WaylandConnection& connection = state.connection;
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && connection.compositor == nullptr) {
        connection.compositor.reset(
            bind<wl_compositor>(registry, name, wl_compositor_interface, version, compositor_version));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && connection.shm == nullptr) {
        connection.shm.reset(bind<wl_shm>(registry, name, wl_shm_interface, version, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0 && connection.wm_base == nullptr) {
        connection.wm_base.reset(bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 1));
        xdg_wm_base_add_listener(connection.wm_base.get(), &wm_base_listener, nullptr);
    } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0 &&
               connection.decoration_manager == nullptr) {
        connection.decoration_manager.reset(
            bind<zxdg_decoration_manager_v1>(registry, name, zxdg_decoration_manager_v1_interface, version, 1));
    } else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0 &&
               connection.idle_inhibit_manager == nullptr) {
        connection.idle_inhibit_manager.reset(
            bind<zwp_idle_inhibit_manager_v1>(registry, name, zwp_idle_inhibit_manager_v1_interface, version, 1));
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0 && connection.viewporter == nullptr) {
        connection.viewporter.reset(bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1));
    } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0 &&
               connection.fractional_scale_manager == nullptr) {
        connection.fractional_scale_manager.reset(
            bind<wp_fractional_scale_manager_v1>(registry, name, wp_fractional_scale_manager_v1_interface, version, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && connection.seat == nullptr) {
        // The first seat: the one a desktop has.
        connection.seat.reset(bind<wl_seat>(registry, name, wl_seat_interface, version, seat_version));
        connection.seat_name = name;
        wl_seat_add_listener(connection.seat.get(), &seat_listener, &state);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<WaylandOutput>();
        output->name = name;
        output->output.reset(bind<wl_output>(registry, name, wl_output_interface, version, output_version));
        if (output->output == nullptr) return;
        wl_output_add_listener(output->output.get(), &output_listener, output.get());
        connection.outputs.push_back(std::move(output));
    }
}

void global_removed(void* data, wl_registry*, std::uint32_t name) {
    auto& state = *static_cast<WaylandState*>(data);
    auto& outputs = state.connection.outputs;
    const auto gone = std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o->name == name; });
    if (gone == outputs.end()) return;
    if (state.window) std::erase(state.window->entered, (*gone)->output.get());
    outputs.erase(gone);
}

const wl_registry_listener registry_listener = {.global = global_added, .global_remove = global_removed};

// --- the window ---------------------------------------------------------------

void surface_entered(void* data, wl_surface*, wl_output* output) {
    auto& window = *static_cast<WaylandWindow*>(data);
    if (std::find(window.entered.begin(), window.entered.end(), output) == window.entered.end())
        window.entered.push_back(output);
}

void surface_left(void* data, wl_surface*, wl_output* output) {
    std::erase(static_cast<WaylandWindow*>(data)->entered, output);
}

const wl_surface_listener surface_listener = {.enter = surface_entered, .leave = surface_left};

void preferred_scale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
    static_cast<WaylandWindow*>(data)->preferred_scale = scale;
}

const wp_fractional_scale_v1_listener fractional_scale_listener = {.preferred_scale = preferred_scale};

void shell_surface_configure(void* data, xdg_surface*, std::uint32_t serial) {
    auto& window = *static_cast<WaylandWindow*>(data);
    window.configure_serial = serial;
    window.configure_pending = true;
    window.configured = true;
}

const xdg_surface_listener shell_surface_listener = {.configure = shell_surface_configure};

void toplevel_configure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
    auto& window = *static_cast<WaylandWindow*>(data);
    window.configured_width = width;
    window.configured_height = height;
    window.configured_full_screen = false;
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof *state; ++i)
        if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) window.configured_full_screen = true;
}

// The close button, the compositor's close binding: the close request, as on X11;
// the window stays open until the program ends.
void toplevel_close(void*, xdg_toplevel*) { hand_key(close_request); }

// configure_bounds and wm_capabilities come with versions not asked for.
const xdg_toplevel_listener toplevel_listener = {
    .configure = toplevel_configure,
    .close = toplevel_close,
    .configure_bounds = nullptr,
    .wm_capabilities = nullptr,
};

void decoration_configure(void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {}
const zxdg_toplevel_decoration_v1_listener decoration_listener = {.configure = decoration_configure};

// libdecor's frame: its configure is answered at once with the window's size, as
// libdecor asks; the buffers follow after the events.
void frame_configure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
    auto& window = *static_cast<WaylandWindow*>(data);
    int width = 0;
    int height = 0;
    if (!libdecor_configuration_get_content_size(configuration, frame, &width, &height)) width = height = 0;
    enum libdecor_window_state window_state = LIBDECOR_WINDOW_STATE_NONE;
    const bool full_screen = libdecor_configuration_get_window_state(configuration, &window_state) &&
                             (window_state & LIBDECOR_WINDOW_STATE_FULLSCREEN) != 0;
    window.configured_width = width;
    window.configured_height = height;
    window.configured_full_screen = full_screen;
    window.configured = true;
    window.configure_pending = true;
    // Out of full screen the frame holds the picture at its own size.
    const bool sized = full_screen && width > 0 && height > 0;
    libdecor_state* state = libdecor_state_new(sized ? width : window.own_width, sized ? height : window.own_height);
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
}

void frame_close(libdecor_frame*, void*) { hand_key(close_request); }

void frame_commit(libdecor_frame*, void* data) {
    auto& window = *static_cast<WaylandWindow*>(data);
    if (window.surface != nullptr) wl_surface_commit(window.surface.get());
}

void frame_dismiss_popup(libdecor_frame*, const char*, void*) {}

// libdecor's tables end in reserved slots, left empty.
libdecor_frame_interface frame_interface = [] {
    libdecor_frame_interface table{};
    table.configure = frame_configure;
    table.close = frame_close;
    table.commit = frame_commit;
    table.dismiss_popup = frame_dismiss_popup;
    return table;
}();

// libdecor's own errors (a compositor without xdg-shell): the connection counts as
// lost for the window, which start then refuses.
void decor_error(libdecor*, enum libdecor_error, const char*) {}
libdecor_interface decor_interface = [] {
    libdecor_interface table{};
    table.error = decor_error;
    return table;
}();

void set_caption(WaylandState& state) {
    const std::string utf8 = windows_1252_to_utf8(state.title);
    WaylandWindow& window = *state.window;
    if (window.frame != nullptr) {
        libdecor_frame_set_title(window.frame.get(), utf8.c_str());
    } else if (window.toplevel != nullptr) {
        xdg_toplevel_set_title(window.toplevel.get(), utf8.c_str());
    }
}

void ask_full_screen(WaylandWindow& window, bool full_screen) {
    if (window.frame != nullptr) {
        if (full_screen) {
            libdecor_frame_set_fullscreen(window.frame.get(), nullptr);
        } else {
            libdecor_frame_unset_fullscreen(window.frame.get());
        }
    } else if (window.toplevel != nullptr) {
        if (full_screen) {
            xdg_toplevel_set_fullscreen(window.toplevel.get(), nullptr);
        } else {
            xdg_toplevel_unset_fullscreen(window.toplevel.get());
        }
    }
}

// The toplevel through xdg-shell, with server-side decorations where offered.
void make_toplevel(WaylandState& state) {
    WaylandConnection& connection = state.connection;
    WaylandWindow& window = *state.window;
    const int width = state.screen->width;
    const int height = state.screen->height;
    window.shell_surface.reset(xdg_wm_base_get_xdg_surface(connection.wm_base.get(), window.surface.get()));
    xdg_surface_add_listener(window.shell_surface.get(), &shell_surface_listener, &window);
    window.toplevel.reset(xdg_surface_get_toplevel(window.shell_surface.get()));
    xdg_toplevel_add_listener(window.toplevel.get(), &toplevel_listener, &window);
    xdg_toplevel_set_app_id(window.toplevel.get(), "orvane");
    set_caption(state);
    xdg_toplevel_set_min_size(window.toplevel.get(), width, height);
    xdg_toplevel_set_max_size(window.toplevel.get(), width, height);
    if (connection.decoration_manager != nullptr) {
        window.decoration.reset(zxdg_decoration_manager_v1_get_toplevel_decoration(connection.decoration_manager.get(),
                                                                                   window.toplevel.get()));
        zxdg_toplevel_decoration_v1_add_listener(window.decoration.get(), &decoration_listener, &window);
        zxdg_toplevel_decoration_v1_set_mode(window.decoration.get(), ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    if (state.screen->full_screen) xdg_toplevel_set_fullscreen(window.toplevel.get(), nullptr);
    wl_surface_commit(window.surface.get());
}

// The toplevel through libdecor, which draws the frame itself: for compositors that
// draw none (weston, GNOME). False when libdecor can not serve.
bool make_decorated_toplevel(WaylandState& state) {
    WaylandConnection& connection = state.connection;
    WaylandWindow& window = *state.window;
    if (connection.decor == nullptr) connection.decor.reset(libdecor_new(connection.display.get(), &decor_interface));
    if (connection.decor == nullptr) return false;
    window.frame.reset(libdecor_decorate(connection.decor.get(), window.surface.get(), &frame_interface, &window));
    if (window.frame == nullptr) return false;
    libdecor_frame_set_app_id(window.frame.get(), "orvane");
    set_caption(state);
    libdecor_frame_set_min_content_size(window.frame.get(), state.screen->width, state.screen->height);
    libdecor_frame_set_max_content_size(window.frame.get(), state.screen->width, state.screen->height);
    libdecor_frame_unset_capabilities(window.frame.get(), LIBDECOR_ACTION_RESIZE);
    if (state.screen->full_screen) libdecor_frame_set_fullscreen(window.frame.get(), nullptr);
    libdecor_frame_map(window.frame.get());
    return true;
}

// The buffers at the size and scale the window has now; the whole picture goes into
// them at the next exchange. False when shared memory can not be had.
bool fit_buffers(WaylandState& state) {
    ScreenRecord& screen = *state.screen;
    WaylandWindow& window = *state.window;
    const int width = window.width * window.scale;
    const int height = window.height * window.scale;
    if (window.pictures.count == 0 || window.pictures.width != width || window.pictures.height != height) {
        if (!make_buffers(window.pictures, state.connection.shm.get(), width, height, screen.height)) {
            // No memory for a full-screen picture: the picture's own size, which
            // the compositor shows centred on black.
            if (window.width == window.own_width && window.height == window.own_height) return false;
            window.width = window.own_width;
            window.height = window.own_height;
            return fit_buffers(state);
        }
        window.damage_all = true;
    }
    // With a viewport the buffer is brought to the window's size whatever its own
    // size is: a scale of 1.5 shows the buffer of scale 2 at 1.5.
    if (window.viewport != nullptr) wp_viewport_set_destination(window.viewport.get(), window.width, window.height);
    window.picture = place_picture(width, height, screen.width, screen.height, window.scale);
    screen.repaint_wanted = true;
    return true;
}

// The last configure: acknowledged, the window's size taken from it (in full screen
// the compositor's; in a window always the picture's own), and buffers of that size
// attached at the next exchange, as xdg-shell asks after every configure.
void apply_configure(WaylandState& state) {
    WaylandWindow& window = *state.window;
    if (!window.configure_pending) return;
    window.configure_pending = false;
    if (window.shell_surface != nullptr) xdg_surface_ack_configure(window.shell_surface.get(), window.configure_serial);
    window.full_screen = window.configured_full_screen;
    const bool sized = window.full_screen && window.configured_width > 0 && window.configured_height > 0;
    window.width = sized ? window.configured_width : window.own_width;
    window.height = sized ? window.configured_height : window.own_height;
    state.screen->full_screen = window.full_screen;
    fit_buffers(state);
}

// The outputs under the window changed, or their scale: the buffer scale follows.
void apply_scale(WaylandState& state) {
    WaylandWindow& window = *state.window;
    const int scale = wanted_scale(state.connection, &window);
    if (scale == window.scale) return;
    window.scale = scale;
    // The viewport sets the window's size; the buffer's own scale then stays 1.
    if (window.viewport == nullptr) wl_surface_set_buffer_scale(window.surface.get(), scale);
    fit_buffers(state);
}

void destroy_window(WaylandState& state) {
    if (!state.window) return;
    WaylandWindow& window = *state.window;
    // The inhibitors first: the compositor may blank the screen again as the window
    // goes. The session bus's inhibit may wait for the bus, within its budget.
    window.idle_inhibitor.reset();
    window.fractional_scale.reset();
    window.viewport.reset();
    window.decoration.reset();
    window.toplevel.reset();
    window.shell_surface.reset();
    window.frame.reset();
    destroy_buffers(window.pictures);
    window.surface.reset();
    if (!state.connection.lost) wl_display_flush(state.connection.display.get());
    window.desktop_saver.reset();
    state.window.reset();
}

bool create_window(WaylandState& state, Clock::time_point end) {
    WaylandConnection& connection = state.connection;
    WaylandWindow& window = state.window.emplace();
    window.own_width = state.screen->width;
    window.own_height = state.screen->height;
    window.surface.reset(wl_compositor_create_surface(connection.compositor.get()));
    if (window.surface == nullptr) return false;
    wl_surface_add_listener(window.surface.get(), &surface_listener, &window);
    // Only both together: a viewport alone has no scale to bring the buffer to.
    if (connection.viewporter != nullptr && connection.fractional_scale_manager != nullptr) {
        window.viewport.reset(wp_viewporter_get_viewport(connection.viewporter.get(), window.surface.get()));
        window.fractional_scale.reset(wp_fractional_scale_manager_v1_get_fractional_scale(
            connection.fractional_scale_manager.get(), window.surface.get()));
        if (window.fractional_scale != nullptr)
            wp_fractional_scale_v1_add_listener(window.fractional_scale.get(), &fractional_scale_listener, &window);
    }
    window.scale = wanted_scale(connection, nullptr);
    if (window.scale > 1 && window.viewport == nullptr) wl_surface_set_buffer_scale(window.surface.get(), window.scale);

    if (connection.decoration_manager != nullptr || !make_decorated_toplevel(state)) {
        window.frame.reset();
        make_toplevel(state);
    }
    if (!dispatch_until(connection, window.configured, end)) return false;
    apply_configure(state);
    if (window.pictures.count == 0) return false;

    if (connection.idle_inhibit_manager != nullptr)
        window.idle_inhibitor.reset(
            zwp_idle_inhibit_manager_v1_create_inhibitor(connection.idle_inhibit_manager.get(), window.surface.get()));
    window.desktop_saver = std::make_unique<DesktopSaverInhibit>(0);
    return true;
}

bool refuse_start(ScreenRecord& screen, WaylandState& state) {
    state.keyboard.reset();
    destroy_window(state);
    screen.backend_state.reset();
    return false;
}

WaylandState* wayland_state(ScreenRecord& screen) { return static_cast<WaylandState*>(screen.backend_state.get()); }

}  // namespace

bool wayland_start(ScreenRecord& screen, const char* title) {
    if (compositor_silent.load()) return false;
    const auto end = Clock::now() + start_time_limit;
    auto owned = std::make_unique<WaylandState>();
    WaylandState& state = *owned;
    state.screen = &screen;
    state.title = title != nullptr ? title : "";
    WaylandConnection& connection = state.connection;
    connection.display.reset(wl_display_connect(nullptr));
    if (connection.display == nullptr) return false;
    screen.backend_state = std::move(owned);

    connection.registry.reset(wl_display_get_registry(connection.display.get()));
    if (connection.registry == nullptr) return refuse_start(screen, state);
    wl_registry_add_listener(connection.registry.get(), &registry_listener, &state);
    // The globals, then what they tell of themselves (the outputs' scale, the seat's
    // keyboard and its keymap).
    const auto refuse_answerless = [&] {
        if (!connection.lost && Clock::now() >= end) compositor_silent.store(true);
        return refuse_start(screen, state);
    };
    if (!roundtrip_until(connection, end)) return refuse_answerless();
    // Every compositor with xdg-shell has wl_compositor 4 (damage in buffer pixels).
    if (connection.compositor == nullptr || connection.shm == nullptr || connection.wm_base == nullptr ||
        wl_compositor_get_version(connection.compositor.get()) < compositor_version) {
        static bool told = false;
        if (!told) write_error_line("orvane: the Wayland compositor offers no xdg-shell or no wl_shm\n");
        told = true;
        return refuse_start(screen, state);
    }
    if (!roundtrip_until(connection, end) || !create_window(state, end)) return refuse_answerless();

    // The first picture is on its way before open_screen returns.
    exchange_with_window(screen);
    if (!roundtrip_until(connection, end) || connection.lost) return refuse_answerless();
    return true;
}

void wayland_wait(ScreenRecord& screen, int timeout_ms) {
    WaylandState* state = wayland_state(screen);
    WakeEvent& wake = window_wake();
    if (state == nullptr || state->connection.lost) {
        wake.wait(timeout_ms);
        return;
    }
    // The compose table once the window has shown its first picture.
    if (state->window && state->window->shown) wayland_keyboard_get_ready(state->keyboard.get());
    WaylandConnection& connection = state->connection;
    wl_display* display = connection.display.get();
    // Events already read wait in the queue: the next cycle dispatches them.
    if (wl_display_prepare_read(display) != 0) return;
    bool full = false;
    if (!flush(connection, full)) {
        wl_display_cancel_read(display);
        return;
    }
    timeout_ms = wayland_keyboard_wait_limit(state->keyboard.get(), timeout_ms);
    pollfd ready[2] = {{wl_display_get_fd(display), static_cast<short>(POLLIN | (full ? POLLOUT : 0)), 0},
                       {wake.handle(), POLLIN, 0}};
    poll(ready, wake.valid() ? 2 : 1, timeout_ms);
    if ((ready[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        if (wl_display_read_events(display) < 0) connection.lost = true;
    } else {
        wl_display_cancel_read(display);
    }
    wake.clear();
}

void wayland_handle_events(ScreenRecord& screen) {
    WaylandState* state = wayland_state(screen);
    if (state == nullptr) return;
    WaylandConnection& connection = state->connection;
    if (!connection.lost && wl_display_dispatch_pending(connection.display.get()) < 0) connection.lost = true;
    if (!connection.lost && state->window) {
        WaylandWindow& window = *state->window;
        wayland_keyboard_repeat(state->keyboard.get());
        bool changed = false;
        const bool focused = wayland_keyboard_focused(state->keyboard.get(), changed);
        if (changed) screen.active = focused;
        apply_configure(*state);
        apply_scale(*state);
        // The compositor holds every buffer: one more, up to three, rather than
        // waiting for a release.
        if (free_buffer(window.pictures) < 0) add_buffer(window.pictures, connection.shm.get(), screen.height);
        if (wayland_keyboard_take_switch(state->keyboard.get()) && !screen.no_switch)
            ask_full_screen(window, !window.full_screen);
    }
    report_if_lost(screen, connection);
}

bool wayland_convert_band(ScreenRecord& screen, RowBand band) {
    WaylandState* state = wayland_state(screen);
    if (state == nullptr || state->connection.lost || !state->window) return false;
    WaylandWindow& window = *state->window;
    BufferSet& set = window.pictures;
    // Every buffer still being read: the rows stay flagged, and the release wakes
    // the thread for them.
    const int chosen = free_buffer(set);
    if (chosen < 0) return false;
    ShmBuffer& buffer = set.buffers[static_cast<std::size_t>(chosen)];
    const RowBand rows = join_bands(band, buffer.behind);
    std::uint8_t* origin = buffer.pixels +
                           static_cast<std::size_t>(window.picture.top) * static_cast<std::size_t>(set.stride) +
                           static_cast<std::size_t>(window.picture.left) * 4;
    convert_band_at_scale(screen, rows, PixelLayout{}, window.picture.scale, origin,
                          static_cast<std::size_t>(set.stride));
    for (int i = 0; i < set.count; ++i)
        if (i != chosen)
            set.buffers[static_cast<std::size_t>(i)].behind =
                join_bands(set.buffers[static_cast<std::size_t>(i)].behind, band);
    buffer.behind = {};
    set.last = chosen;
    window.band_buffer = chosen;
    return true;
}

bool wayland_send_band(ScreenRecord& screen, RowBand band) {
    WaylandState* state = wayland_state(screen);
    if (state == nullptr) return false;
    WaylandConnection& connection = state->connection;
    if (connection.lost || !state->window || state->window->band_buffer < 0) {
        report_if_lost(screen, connection);
        return false;
    }
    WaylandWindow& window = *state->window;
    ShmBuffer& buffer = window.pictures.buffers[static_cast<std::size_t>(window.band_buffer)];
    wl_surface* surface = window.surface.get();
    wl_surface_attach(surface, buffer.buffer, 0, 0);
    // Only the band changed since the last buffer went out, whichever buffer it was.
    const int scale = window.picture.scale;
    if (window.damage_all) {
        wl_surface_damage_buffer(surface, 0, 0, INT32_MAX, INT32_MAX);
        window.damage_all = false;
    } else {
        wl_surface_damage_buffer(surface, window.picture.left, window.picture.top + band.first * scale,
                                 screen.width * scale, band.count() * scale);
    }
    wl_surface_commit(surface);
    buffer.held = true;
    window.band_buffer = -1;
    window.shown = true;
    bool full = false;
    flush(connection, full);
    report_if_lost(screen, connection);
    return !connection.lost;
}

void wayland_set_title(ScreenRecord& screen, const char* title) {
    WaylandState* state = wayland_state(screen);
    if (state == nullptr) return;
    state->title = title != nullptr ? title : "";
    if (state->connection.lost || !state->window) return;
    set_caption(*state);
    // Taken by the compositor before set_window_title returns.
    roundtrip_until(state->connection, Clock::now() + title_time_limit);
    report_if_lost(screen, state->connection);
}

// Wayland has no bell that a client may ring (the system bell protocol is newer
// than the compositors this runs on); the tone's length is still kept by the caller.
void wayland_sound_bell(ScreenRecord&) {}

void wayland_stop(ScreenRecord& screen) {
    WaylandState* state = wayland_state(screen);
    if (state == nullptr) return;
    // For a process that ends right after, what the compositor and the desktop see
    // is given back and nothing else: the keyboard's tables (xkbcommon's keymap and
    // compose table, freed piece by piece) and the connection's objects stay for
    // the process's end, still reachable; closing the socket ends the connection.
    const bool process_ends = screen.process_ends.load();
    if (!process_ends) state->keyboard.reset();
    destroy_window(*state);
    // The window's requests reach the compositor before it sees the socket close.
    if (!state->connection.lost) wl_display_flush(state->connection.display.get());
    if (process_ends) {
        if (!state->connection.lost) close(wl_display_get_fd(state->connection.display.get()));
        return;
    }
    screen.backend_state.reset();
}

}  // namespace orvane::screen
