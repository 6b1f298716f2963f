// The two ways the framebuffer reaches the window: an image in a shared memory
// segment (MIT-SHM, XShmPutImage) and a plain client-side image (XPutImage); and
// the conversion of flagged rows into that image. Window thread only.
#include <X11/Xlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "screen/screen_record.h"
#include "screen/x11/window.h"
#include "screen/x11/window_scale.h"

namespace orvane::screen {

namespace {

// MIT-SHM needs the server on this machine; a remote display would accept the
// attach only to fail later, or share nothing at all.
bool display_is_local(Display* display) {
    const std::string_view name = DisplayString(display);
    return name.starts_with(":") || name.starts_with("unix:") || name.starts_with("/");
}

bool create_shared_image(BackendState& state, ScreenRecord& screen) {
    if (!display_is_local(state.display) || XShmQueryExtension(state.display) == 0) return false;
    XImage* image = XShmCreateImage(state.display, state.visual, static_cast<unsigned>(state.depth), ZPixmap,
                                    nullptr, &state.shm, static_cast<unsigned>(screen.width * state.scale),
                                    static_cast<unsigned>(screen.height * state.scale));
    if (image == nullptr) return false;
    const auto size = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
    state.shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (state.shm.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    void* memory = shmat(state.shm.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(state.shm.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    state.shm.shmaddr = image->data = static_cast<char*>(memory);
    state.shm.readOnly = False;
    // A server that can not reach the segment (another machine, another IPC
    // namespace, a sandbox) answers the attach with an error: probe it here.
    last_x_error() = 0;
    const Bool attached = XShmAttach(state.display, &state.shm);
    XSync(state.display, False);
    // Marked for removal at once: the segment goes by itself when both sides detach,
    // even when the program is killed.
    shmctl(state.shm.shmid, IPC_RMID, nullptr);
    if (attached == 0 || last_x_error() != 0 || state.lost) {
        shmdt(state.shm.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        return false;
    }
    std::memset(image->data, 0, size);
    state.shm_attached = true;
    state.image = image;
    return true;
}

bool create_plain_image(BackendState& state, ScreenRecord& screen) {
    XImage* image = XCreateImage(state.display, state.visual, static_cast<unsigned>(state.depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(screen.width * state.scale),
                                 static_cast<unsigned>(screen.height * state.scale), 32, 0);
    if (image == nullptr) return false;
    const auto size = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
    image->data = static_cast<char*>(std::calloc(size, 1));
    if (image->data == nullptr) {
        XDestroyImage(image);
        return false;
    }
    state.image = image;
    return true;
}

}  // namespace

bool create_image(BackendState& state) {
    ScreenRecord& screen = *state.screen;
    const bool made = state.transfer == ImageTransfer::shared_memory ? create_shared_image(state, screen)
                                                                     : create_plain_image(state, screen);
    if (!made) return false;
    if (!layout_supported(image_layout(*state.image))) {
        destroy_image(state);
        return false;
    }
    return true;
}

void destroy_image(BackendState& state) {
    if (state.image == nullptr) return;
    if (state.shm_attached) {
        if (!state.lost) {
            XShmDetach(state.display, &state.shm);
            XSync(state.display, False);
        }
        shmdt(state.shm.shmaddr);
        state.image->data = nullptr;
        state.shm_attached = false;
    }
    XDestroyImage(state.image);  // frees the plain image's pixels too
    state.image = nullptr;
}

PixelLayout image_layout(const XImage& image) {
    return PixelLayout{image.bits_per_pixel, static_cast<std::uint32_t>(image.red_mask),
                       static_cast<std::uint32_t>(image.green_mask), static_cast<std::uint32_t>(image.blue_mask),
                       image.byte_order == MSBFirst};
}

void convert_band_into_image(const ScreenRecord& screen, RowBand band, int scale, XImage& image) {
    // At scale s each framebuffer row starts s image rows below the one before; the
    // row is converted there and then spread into an s by s block per pixel.
    const auto pitch = static_cast<std::size_t>(image.bytes_per_line);
    const auto row_step = pitch * static_cast<std::size_t>(scale);
    auto* first = reinterpret_cast<std::uint8_t*>(image.data) + static_cast<std::size_t>(band.first) * row_step;
    convert_band(screen, band, image_layout(image), first, row_step);
    if (scale <= 1) return;
    for (int y = band.first; y <= band.last; ++y) {
        spread_row(first + static_cast<std::size_t>(y - band.first) * row_step, image.bytes_per_line, screen.width,
                   image.bits_per_pixel / 8, scale);
    }
}

void put_image_rows(BackendState& state, int first, int last) {
    ScreenRecord& screen = *state.screen;
    // At the picture's scale each framebuffer row is that many rows of the image.
    const int scale = state.picture.scale;
    const int top = first * scale;
    const auto rows = static_cast<unsigned>((last - first + 1) * scale);
    const auto width = static_cast<unsigned>(screen.width * scale);
    const int x = state.picture.left;
    const int y = state.picture.top + top;
    if (state.shm_attached) {
        XShmPutImage(state.display, state.window, state.gc, state.image, 0, top, x, y, width, rows, False);
        // The server reads the segment after the request: wait for it, so that the
        // next cycle never writes rows that are still being read.
        XSync(state.display, False);
    } else {
        XPutImage(state.display, state.window, state.gc, state.image, 0, top, x, y, width, rows);
        XFlush(state.display);
    }
}

}  // namespace orvane::screen
