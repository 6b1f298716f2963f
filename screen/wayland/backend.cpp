// The Wayland presentation back-end, wayland-shm: the compositor reads the picture
// from wl_shm buffers. screen/posix/backend_order.cpp puts it before the X11 ones
// in a Wayland session.
#include "screen/posix/backend_order.h"
#include "screen/screen_backend.h"
#include "screen/wayland/window.h"

namespace orvane::screen {

const ScreenBackend wayland_shm_backend = {
    .name = "wayland-shm",
    .start = wayland_start,
    .wait = wayland_wait,
    .handle_events = wayland_handle_events,
    .convert_band = wayland_convert_band,
    .send_band = wayland_send_band,
    .set_title = wayland_set_title,
    .sound_bell = wayland_sound_bell,
    .stop = wayland_stop,
};

}  // namespace orvane::screen
