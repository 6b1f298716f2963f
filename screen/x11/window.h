// Internal to screen/: the X11 window that both presentation back-ends share (the
// connection, the window and its properties, events, the full-screen switch, the
// lost connection) and the image through which each presents. Window thread only.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <string>

#include "screen/pixel_conversion.h"
#include "screen/screen_record.h"
#include "screen/x11/fullscreen.h"
#include "screen/x11/window_scale.h"

namespace orvane::screen {

struct X11Keyboard;
struct ScreenSaverHold;

enum class ImageTransfer { shared_memory, put_image };

struct BackendState {
    ScreenRecord* screen = nullptr;
    ImageTransfer transfer = ImageTransfer::put_image;
    std::string title;

    Display* display = nullptr;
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

    // The framebuffer's copy in the server's pixel layout.
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shm_attached = false;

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
void x11_present(ScreenRecord& screen);
void x11_handle_events(ScreenRecord& screen);
void x11_set_title(ScreenRecord& screen, const char* title);
void x11_stop(ScreenRecord& screen);

// The image of state's transfer (x11_image.cpp). create_image returns false when
// the transfer can not serve on this display, having undone what it made.
bool create_image(BackendState& state);
void destroy_image(BackendState& state);
// Copies framebuffer rows first to last (inclusive), as the image holds them at the
// picture's scale, to the window where the picture stands.
void put_image_rows(BackendState& state, int first, int last);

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
