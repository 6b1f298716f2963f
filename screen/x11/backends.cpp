// The Linux build's presentation back-ends, in the order open_screen tries them:
// MIT-SHM first (the server reads the picture from shared memory), then plain
// XPutImage, which serves on any X server, remote ones included.
#include "screen/screen_backend.h"
#include "screen/x11/window.h"

namespace orvane::screen {

namespace {

bool start_shared_memory(ScreenRecord& screen, const char* title) {
    // Declined before it connects: on a display that is not local it could not serve.
    if (!display_name_is_local(XDisplayName(nullptr))) return false;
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
        .stop = x11_stop,
    };
}

constexpr ScreenBackend shared_memory_backend = x11_backend("x11-shm", start_shared_memory);
constexpr ScreenBackend put_image_backend = x11_backend("x11-putimage", start_put_image);

}  // namespace

const ScreenBackend* const screen_backends[] = {&shared_memory_backend, &put_image_backend, nullptr};

}  // namespace orvane::screen
