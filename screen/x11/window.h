// Internal to screen/: the X11 window that both presentation back-ends share (the
// connection, the window and its properties, events, the full-screen switch, the
// lost connection) and the image through which each presents. Window thread only.
#pragma once

#include "screen/pixel_conversion.h"
#include "screen/screen_record.h"
#include "screen/x11/fullscreen.h"
#include "screen/x11/window_scale.h"

#include <X11/Xlib.h>

#include <array>
#include <memory>
#include <string>
#include <X11/extensions/XShm.h>
#include <X11/Xutil.h>

namespace orvane::screen {

struct X11Keyboard;
struct ScreenSaverHold;

enum class ImageTransfer { shared_memory, put_image };

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, CloseDisplay>;

// Frees the client side of an image; the pixels go with it unless its data pointer
// was cleared first (a shared segment is detached on its own).
struct DestroyImage {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImageHandle = std::unique_ptr<XImage, DestroyImage>;

// One copy of the framebuffer in the server's pixel layout. With MIT-SHM there are
// two, used in turn: the server reads one after its request while the next band
// goes into the other, and a picture is reused only once the server has reported
// it done (ShmCompletion).
struct Picture {
    ImageHandle image;
    XShmSegmentInfo shm{};
    bool attached = false;
    bool in_flight = false;  // sent, and the server has not yet reported it read
};

struct BackendState {
    ScreenRecord* screen = nullptr;
    ImageTransfer transfer = ImageTransfer::put_image;
    std::string title;

    DisplayConnection display;
    int screen_number = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = None;
    bool own_colormap = false;

    Window window = None;
    GC gc = nullptr;
    Cursor cursor = None;
    X11Keyboard* keyboard = nullptr;
    ScreenSaverHold* saver = nullptr;
    DisplayArea window_area;  // where the window stands, in root coordinates
    int scale = 1;            // the desktop's whole-number scale for the window
    PicturePlace picture;     // where the picture stands in the window as it is now
    SavedDisplayMode saved_mode;
    bool override_redirect = false;  // full screen with no window manager to ask
    bool keyboard_grabbed = false;   // such a window has taken the keyboard
    // Full screen asked of the window manager, and not yet seen in _NET_WM_STATE.
    bool full_screen_asked = false;

    // The framebuffer's copies in the server's pixel layout: pictures[0] alone for
    // XPutImage, which hands the pixels over before it returns; both for MIT-SHM.
    std::array<Picture, 2> pictures;
    int picture_count = 0;
    int shm_completion = -1;  // the event type of ShmCompletion

    // The band that take_rows copied for send_rows and the picture it went into; a
    // band that could not be sent, flagged again at the next take_rows.
    RowBand band;
    int band_picture = 0;
    RowBand unsent;
    // The events asked for the whole picture again (Expose, focus, a new window).
    bool repaint_wanted = false;

    Atom wm_protocols = None;
    Atom wm_delete_window = None;
    Atom net_wm_name = None;
    Atom utf8_string = None;
    int xkb_event_base = -1;

    bool lost = false;           // the connection is gone: no more Xlib calls on it
    bool lost_reported = false;  // the close request for it is queued
};

// The table operations, shared by both back-ends; start differs only in transfer.
bool x11_start(ScreenRecord& screen, const char* title, ImageTransfer transfer);
void x11_wait(ScreenRecord& screen, int timeout_ms);
void x11_handle_events(ScreenRecord& screen);
void x11_take_rows(ScreenRecord& screen);
void x11_send_rows(ScreenRecord& screen);
void x11_set_title(ScreenRecord& screen, const char* title);
void x11_stop(ScreenRecord& screen);

// The pictures of state's transfer (image.cpp). create_image returns false when
// the transfer can not serve on this display, having undone what it made.
bool create_image(BackendState& state);
void destroy_image(BackendState& state);
// A picture that the server is not reading, or -1 when both are in flight.
int free_picture(const BackendState& state);
// Sends framebuffer rows first to last (inclusive), as the picture holds them at
// the picture's scale, to the window where the picture stands.
void put_image_rows(BackendState& state, int picture, int first, int last);
// A ShmCompletion event: its picture may be written again.
void picture_done(BackendState& state, const XEvent& event);

// The pixel layout of image, as its visual and the server's format for its depth
// give it.
PixelLayout image_layout(const XImage& image);
// Screen lock held: converts the band of the visible page into the same rows of
// image, in image_layout(image). Needs no connection.
void convert_band_into_image(const ScreenRecord& screen, RowBand band, int scale, XImage& image);

// The last X protocol error seen by the back-ends' handler (0: none); reset by the
// caller before the requests it wants to check, read after an XSync.
int& last_x_error();

}  // namespace orvane::screen
