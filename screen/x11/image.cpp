// The two ways the framebuffer reaches the window: images in shared memory segments
// (MIT-SHM, XShmPutImage) and a plain client-side image (XPutImage); and the
// conversion of flagged rows into such an image. Window thread only.
#include "screen/picture_scale.h"
#include "screen/pixel_conversion.h"
#include "screen/screen_record.h"
#include "screen/x11/window.h"
#include "screen/x11/window_scale.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace orvane::screen {

bool display_name_is_local(std::string_view name) {
    // "unix/host:0" is Xlib's spelling of a local socket with the protocol named.
    return name.empty() || name.starts_with(":") || name.starts_with("unix:") || name.starts_with("unix/") ||
           name.starts_with("/");
}

namespace {

// How long the server may take to report a shared picture read (ShmCompletion); it
// takes well under a millisecond when it works at all.
constexpr auto completion_time_limit = std::chrono::seconds(1);

bool create_shared_picture(X11Connection& connection, const ScreenRecord& screen, Picture& picture) {
    Display* display = connection.display.get();
    ImageHandle image(XShmCreateImage(display, connection.visual, static_cast<unsigned>(connection.depth), ZPixmap,
                                      nullptr, &picture.shm, static_cast<unsigned>(screen.width * connection.scale),
                                      static_cast<unsigned>(screen.height * connection.scale)));
    if (image == nullptr) return false;
    const auto size = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
    picture.shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (picture.shm.shmid < 0) return false;
    void* memory = shmat(picture.shm.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(picture.shm.shmid, IPC_RMID, nullptr);
        return false;
    }
    picture.shm.shmaddr = image->data = static_cast<char*>(memory);
    picture.shm.readOnly = False;
    // A server that can not reach the segment (another machine, another IPC
    // namespace, a sandbox) answers the attach with an error: probe it here.
    last_x_error() = 0;
    const Bool attached = XShmAttach(display, &picture.shm);
    XSync(display, False);
    // Marked for removal at once: the segment goes by itself when both sides detach,
    // even when the program is killed.
    shmctl(picture.shm.shmid, IPC_RMID, nullptr);
    if (attached == 0 || last_x_error() != 0 || connection.lost) {
        shmdt(picture.shm.shmaddr);
        image->data = nullptr;
        return false;
    }
    std::memset(image->data, 0, size);
    picture.attached = true;
    picture.image = std::move(image);
    return true;
}

bool create_shared_images(X11Connection& connection, const ScreenRecord& screen) {
    Display* display = connection.display.get();
    if (!display_name_is_local(DisplayString(display)) || XShmQueryExtension(display) == 0) return false;
    for (Picture& picture : connection.pictures) {
        if (!create_shared_picture(connection, screen, picture)) return false;
        ++connection.picture_count;
    }
    connection.shm_completion = XShmGetEventBase(display) + ShmCompletion;
    return true;
}

bool create_plain_image(X11Connection& connection, const ScreenRecord& screen) {
    ImageHandle image(XCreateImage(connection.display.get(), connection.visual, static_cast<unsigned>(connection.depth),
                                   ZPixmap, 0, nullptr, static_cast<unsigned>(screen.width * connection.scale),
                                   static_cast<unsigned>(screen.height * connection.scale), 32, 0));
    if (image == nullptr) return false;
    const auto size = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
    image->data = static_cast<char*>(std::calloc(size, 1));
    if (image->data == nullptr) return false;
    connection.pictures[0].image = std::move(image);
    connection.picture_count = 1;
    return true;
}

}  // namespace

bool create_image(X11Connection& connection, const ScreenRecord& screen) {
    const bool made = connection.transfer == ImageTransfer::shared_memory ? create_shared_images(connection, screen)
                                                                          : create_plain_image(connection, screen);
    if (!made || !layout_supported(image_layout(*connection.pictures[0].image))) {
        destroy_image(connection);
        return false;
    }
    return true;
}

void destroy_image(X11Connection& connection) {
    // No XShmDetach: the connection always closes right after, and the server lets
    // go of a client's segments as it goes, so a round trip to detach them first
    // would only hold up the program's end. The server keeps its own mapping until
    // then, so unmapping here first is safe.
    for (Picture& picture : connection.pictures) {
        if (picture.attached) {
            shmdt(picture.shm.shmaddr);
            picture.image->data = nullptr;
        }
        picture.image.reset();  // frees the plain image's pixels too
        picture.attached = false;
        picture.in_flight = false;
    }
    connection.picture_count = 0;
}

int free_picture(const X11Connection& connection) {
    for (int i = 0; i < connection.picture_count; ++i) {
        if (!connection.pictures[static_cast<std::size_t>(i)].in_flight) return i;
    }
    return -1;
}

PixelLayout image_layout(const XImage& image) {
    return PixelLayout{image.bits_per_pixel, static_cast<std::uint32_t>(image.red_mask),
                       static_cast<std::uint32_t>(image.green_mask), static_cast<std::uint32_t>(image.blue_mask),
                       image.byte_order == MSBFirst};
}

void convert_band_into_image(const ScreenRecord& screen, RowBand band, int scale, XImage& image) {
    convert_band_at_scale(screen, band, image_layout(image), scale, reinterpret_cast<std::uint8_t*>(image.data),
                          static_cast<std::size_t>(image.bytes_per_line));
}

void put_image_rows(X11Connection& connection, const X11Window& window, int screen_width, int picture_index,
                    RowBand band) {
    Picture& picture = connection.pictures[static_cast<std::size_t>(picture_index)];
    Display* display = connection.display.get();
    // At the picture's scale each framebuffer row is that many rows of the image.
    const int scale = window.picture.scale;
    const int top = band.first * scale;
    const auto rows = static_cast<unsigned>(band.count() * scale);
    const auto width = static_cast<unsigned>(screen_width * scale);
    const int x = window.picture.left;
    const int y = window.picture.top + top;
    if (picture.attached && !connection.completions_lost) {
        // The completion event says when the server has read the segment.
        XShmPutImage(display, window.id(), window.gc.get(), picture.image.get(), 0, top, x, y, width, rows, True);
        picture.in_flight = true;
        picture.sent = std::chrono::steady_clock::now();
    } else {
        XPutImage(display, window.id(), window.gc.get(), picture.image.get(), 0, top, x, y, width, rows);
    }
}

void picture_done(X11Connection& connection, const XEvent& event) {
    const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
    for (Picture& picture : connection.pictures) {
        if (picture.attached && picture.shm.shmseg == done.shmseg) picture.in_flight = false;
    }
}

bool watch_completions(X11Connection& connection, int& timeout_ms) {
    const Picture* oldest = nullptr;
    for (const Picture& picture : connection.pictures) {
        if (picture.in_flight && (oldest == nullptr || picture.sent < oldest->sent)) oldest = &picture;
    }
    if (oldest == nullptr) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(oldest->sent + completion_time_limit -
                                                                   std::chrono::steady_clock::now())
                          .count();
    if (left > 0) {
        if (timeout_ms < 0 || timeout_ms > left) timeout_ms = static_cast<int>(left);
        return true;
    }
    // The server handles requests in order and sends a completion before it answers
    // a later request: once the sync is answered, a completion that is not in the
    // queue is not coming. (A stopped server holds the thread here until it runs
    // again, which the picture would wait for all the same.)
    Display* display = connection.display.get();
    XSync(display, False);
    XEvent event;
    while (!connection.lost && XCheckTypedEvent(display, connection.shm_completion, &event) != 0)
        picture_done(connection, event);
    bool lost = false;
    for (Picture& picture : connection.pictures) {
        lost = lost || picture.in_flight;
        picture.in_flight = false;
    }
    if (lost) connection.completions_lost = true;
    return false;
}

}  // namespace orvane::screen
