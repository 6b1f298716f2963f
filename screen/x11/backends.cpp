// The two X11 presentation back-ends: MIT-SHM (the server reads the picture from
// shared memory), tried first, then plain XPutImage, which serves on any X server,
// remote ones included. screen/posix/backend_order.cpp puts them in order.
#include "screen/posix/backend_order.h"
#include "screen/screen_backend.h"
#include "screen/x11/window.h"

namespace orvane::screen {

namespace {

bool start_shared_memory(ScreenRecord& screen, const char* title) {
    return x11_start(screen, title, ImageTransfer::shared_memory);
}

bool start_put_image(ScreenRecord& screen, const char* title) {
    return x11_start(screen, title, ImageTransfer::put_image);
}

// The two differ only in how they start: the transfer their pictures use.
constexpr ScreenBackend x11_backend(const char* name, bool (*start)(ScreenRecord&, const char*)) {
    return {
        .name = name,
        .start = start,
        .wait = x11_wait,
        .handle_events = x11_handle_events,
        .convert_band = x11_convert_band,
        .send_band = x11_send_band,
        .set_title = x11_set_title,
        .sound_bell = x11_sound_bell,
        .stop = x11_stop,
    };
}

}  // namespace

const ScreenBackend x11_shm_backend = x11_backend("x11-shm", start_shared_memory);
const ScreenBackend x11_put_image_backend = x11_backend("x11-putimage", start_put_image);

}  // namespace orvane::screen
