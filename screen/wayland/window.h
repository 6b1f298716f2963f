// Internal to screen/: what the Wayland back-end keeps, split as it lives: the
// connection with its globals (from start to stop), the window (its surface, its
// toplevel and decoration, the inhibitors, the pictures) and the seat's keyboard,
// every proxy owned. Window thread only: no other thread calls libwayland.
#pragma once

#include "screen/picture_scale.h"
#include "screen/posix/desktop_saver_inhibit.h"
#include "screen/screen_record.h"
#include "screen/wayland/buffers.h"
#include "screen/wayland/keyboard.h"

#include <cstdint>
#include <fractional-scale-v1-client-protocol.h>
#include <idle-inhibit-unstable-v1-client-protocol.h>
#include <libdecor-0/libdecor.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <viewporter-client-protocol.h>
#include <wayland-client.h>
#include <xdg-decoration-unstable-v1-client-protocol.h>
#include <xdg-shell-client-protocol.h>

namespace orvane::screen {

// A proxy (or a libwayland or libdecor object) freed by its destroy request. The
// protocols' destroy functions are static inline, so each type names its own here.
template <typename T>
struct WaylandDestroy;
template <typename T>
using WaylandHandle = std::unique_ptr<T, WaylandDestroy<T>>;

#define ORVANE_DESTROYED_BY(type, destroy)                       \
    template <>                                                  \
    struct WaylandDestroy<type> {                                \
        void operator()(type* object) const { destroy(object); } \
    }
ORVANE_DESTROYED_BY(wl_display, wl_display_disconnect);
ORVANE_DESTROYED_BY(wl_registry, wl_registry_destroy);
ORVANE_DESTROYED_BY(wl_compositor, wl_compositor_destroy);
ORVANE_DESTROYED_BY(wl_shm, wl_shm_destroy);
ORVANE_DESTROYED_BY(wl_seat, wl_seat_destroy);
ORVANE_DESTROYED_BY(wl_output, wl_output_destroy);
ORVANE_DESTROYED_BY(wl_surface, wl_surface_destroy);
ORVANE_DESTROYED_BY(xdg_wm_base, xdg_wm_base_destroy);
ORVANE_DESTROYED_BY(xdg_surface, xdg_surface_destroy);
ORVANE_DESTROYED_BY(xdg_toplevel, xdg_toplevel_destroy);
ORVANE_DESTROYED_BY(zxdg_decoration_manager_v1, zxdg_decoration_manager_v1_destroy);
ORVANE_DESTROYED_BY(zxdg_toplevel_decoration_v1, zxdg_toplevel_decoration_v1_destroy);
ORVANE_DESTROYED_BY(zwp_idle_inhibit_manager_v1, zwp_idle_inhibit_manager_v1_destroy);
ORVANE_DESTROYED_BY(zwp_idle_inhibitor_v1, zwp_idle_inhibitor_v1_destroy);
ORVANE_DESTROYED_BY(wp_viewporter, wp_viewporter_destroy);
ORVANE_DESTROYED_BY(wp_viewport, wp_viewport_destroy);
ORVANE_DESTROYED_BY(wp_fractional_scale_manager_v1, wp_fractional_scale_manager_v1_destroy);
ORVANE_DESTROYED_BY(wp_fractional_scale_v1, wp_fractional_scale_v1_destroy);
ORVANE_DESTROYED_BY(libdecor, libdecor_unref);
ORVANE_DESTROYED_BY(libdecor_frame, libdecor_frame_unref);
#undef ORVANE_DESTROYED_BY

struct WaylandOutput {
    WaylandHandle<wl_output> output;
    std::uint32_t name = 0;  // the registry's
    int scale = 1;
    int pending_scale = 1;  // until the output's done event
};

struct WaylandConnection {
    WaylandHandle<wl_display> display;
    WaylandHandle<wl_registry> registry;
    WaylandHandle<wl_compositor> compositor;
    WaylandHandle<wl_shm> shm;
    WaylandHandle<xdg_wm_base> wm_base;
    WaylandHandle<zxdg_decoration_manager_v1> decoration_manager;
    WaylandHandle<zwp_idle_inhibit_manager_v1> idle_inhibit_manager;
    WaylandHandle<wp_viewporter> viewporter;
    WaylandHandle<wp_fractional_scale_manager_v1> fractional_scale_manager;
    WaylandHandle<wl_seat> seat;
    std::uint32_t seat_name = 0;
    std::vector<std::unique_ptr<WaylandOutput>> outputs;
    // libdecor draws the frame where the compositor draws none (weston, GNOME).
    WaylandHandle<libdecor> decor;

    bool lost = false;           // the connection is gone: no more requests on it
    bool lost_reported = false;  // the close request for it is queued
};

struct WaylandWindow {
    WaylandHandle<wl_surface> surface;
    WaylandHandle<xdg_surface> shell_surface;
    WaylandHandle<xdg_toplevel> toplevel;
    WaylandHandle<zxdg_toplevel_decoration_v1> decoration;
    WaylandHandle<libdecor_frame> frame;  // in place of the three above
    WaylandHandle<zwp_idle_inhibitor_v1> idle_inhibitor;
    // A fractional scale (1.5, say): the buffer at the next whole scale, brought to
    // the window's size by the viewport.
    WaylandHandle<wp_viewport> viewport;
    WaylandHandle<wp_fractional_scale_v1> fractional_scale;
    std::uint32_t preferred_scale = 0;  // in 120ths; 0: none said
    std::unique_ptr<DesktopSaverInhibit> desktop_saver;
    BufferSet pictures;

    // The compositor's last configure, applied (acknowledged, and the buffers made
    // to its size) by the window thread after the events.
    bool configured = false;
    bool configure_pending = false;
    std::uint32_t configure_serial = 0;
    int configured_width = 0;  // logical pixels; 0: the window's own choice
    int configured_height = 0;
    bool configured_full_screen = false;

    int own_width = 0;  // the framebuffer's size: the window's in logical pixels
    int own_height = 0;
    bool full_screen = false;  // as the last configure applied has it
    int width = 0;             // the surface's size in logical pixels
    int height = 0;
    int scale = 1;  // the buffer scale: that of the outputs the surface is on
    std::vector<wl_output*> entered;
    PicturePlace picture;  // where the picture stands in the buffer
    int band_buffer = -1;  // the buffer that the last converted band went into
    bool damage_all = true;
    bool shown = false;  // the first picture has gone out
};

struct WaylandState final : BackendState {
    ScreenRecord* screen = nullptr;
    std::string title;
    // Freed last to first: the keyboard and the window before the connection.
    WaylandConnection connection;
    std::optional<WaylandWindow> window;
    WaylandKeyboardHandle keyboard;
};

// The table's operations (window.cpp); backend.cpp fills the table.
bool wayland_start(ScreenRecord& screen, const char* title);
void wayland_wait(ScreenRecord& screen, int timeout_ms);
void wayland_handle_events(ScreenRecord& screen);
bool wayland_convert_band(ScreenRecord& screen, RowBand band);
bool wayland_send_band(ScreenRecord& screen, RowBand band);
void wayland_set_title(ScreenRecord& screen, const char* title);
void wayland_sound_bell(ScreenRecord& screen);
void wayland_stop(ScreenRecord& screen);

}  // namespace orvane::screen
