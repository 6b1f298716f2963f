// Internal to screen/: what the X11 back-ends keep, split as it lives: the
// connection (from start to stop) and the window (made anew when the full-screen
// switch re-creates it), every handle owned; and the image through which each
// back-end presents. Window thread only.
#pragma once

#include "screen/picture_scale.h"
#include "screen/screen_record.h"
#include "screen/x11/display_modes.h"
#include "screen/x11/keyboard.h"
#include "screen/x11/screensaver.h"
#include "screen/x11/window_scale.h"

#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <X11/extensions/XShm.h>
#include <X11/Xutil.h>

namespace orvane::screen {

struct PixelLayout;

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
    std::chrono::steady_clock::time_point sent;
};

struct X11Connection;

// A resource of the server (a window, a cursor, a colormap), freed through the
// connection it was made on, unless that connection is lost: the server has dropped
// it then.
template <int (*Free)(Display*, XID)>
class ServerResource {
public:
    ServerResource() = default;
    ServerResource(const X11Connection& connection, XID id) : connection_(&connection), id_(id) {}
    ServerResource(ServerResource&& other) noexcept
        : connection_(other.connection_), id_(std::exchange(other.id_, None)) {}
    ServerResource& operator=(ServerResource&& other) noexcept {
        if (this != &other) {
            reset();
            connection_ = other.connection_;
            id_ = std::exchange(other.id_, None);
        }
        return *this;
    }
    ~ServerResource() { reset(); }

    XID get() const { return id_; }
    void reset();

private:
    const X11Connection* connection_ = nullptr;
    XID id_ = None;
};

struct X11Connection {
    DisplayConnection display;
    ImageTransfer transfer = ImageTransfer::put_image;
    int screen_number = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = None;                    // the window's: the default or own_colormap
    ServerResource<XFreeColormap> own_colormap;  // one made for the visual
    int scale = 1;                               // the desktop's whole-number scale for the window

    // The framebuffer's copies in the server's pixel layout: pictures[0] alone for
    // XPutImage, which hands the pixels over before it returns; both for MIT-SHM.
    std::array<Picture, 2> pictures;
    int picture_count = 0;
    int shm_completion = -1;  // the event type of ShmCompletion
    // The server has stopped reporting pictures read: the shared pictures go through
    // XPutImage from then on.
    bool completions_lost = false;
    int band_picture = 0;  // the picture that the last converted band went into

    Atom wm_protocols = None;
    Atom wm_delete_window = None;
    Atom net_wm_name = None;
    Atom utf8_string = None;
    int xkb_event_base = -1;

    // A window of this connection has been shown: the next one comes from the
    // full-screen switch, which the user asked for in it, and takes the focus.
    bool window_shown = false;

    bool lost = false;           // the connection is gone: no more requests on it
    bool lost_reported = false;  // the close request for it is queued
};

template <int (*Free)(Display*, XID)>
void ServerResource<Free>::reset() {
    const XID id = std::exchange(id_, None);
    if (id != None && !connection_->lost) Free(connection_->display.get(), id);
}

// XFreeGC frees the client side too, so it is called even on a lost connection
// (Xlib then sends nothing).
struct FreeGc {
    Display* display;
    void operator()(GC gc) const { XFreeGC(display, gc); }
};
using GcHandle = std::unique_ptr<std::remove_pointer_t<GC>, FreeGc>;

struct X11Window {
    ServerResource<XFreeCursor> cursor;
    ServerResource<XDestroyWindow> window;
    GcHandle gc{nullptr, FreeGc{nullptr}};
    X11KeyboardHandle keyboard;
    ScreenSaverHoldHandle saver;
    DisplayArea area;      // where the window stands, in root coordinates
    PicturePlace picture;  // where the picture stands in the window as it is now
    SavedDisplayMode saved_mode;
    bool override_redirect = false;  // full screen with no window manager to ask
    bool keyboard_grabbed = false;   // such a window has taken the keyboard
    // Full screen asked of the window manager, and not yet seen in _NET_WM_STATE.
    bool full_screen_asked = false;
    // The input method is opened after the window's first picture, or at its first
    // key if that comes sooner (open_input_method_when_due in window.cpp), and is due
    // again when Xlib's own, closed, has to learn the keys of a new keyboard map.
    bool input_method_due = true;
    int bands_sent = 0;
    std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();

    Window id() const { return window.get(); }
};

struct X11State final : BackendState {
    ScreenRecord* screen = nullptr;
    std::string title;
    // The window part goes first (x11_stop, destroy_window), then the connection.
    X11Connection connection;
    std::optional<X11Window> window;
};

// The state of screen's X11 back-end, or nullptr before start and after stop.
inline X11State* x11_state(ScreenRecord& screen) { return static_cast<X11State*>(screen.backend_state.get()); }

// The table operations, shared by both back-ends; start differs only in transfer.
bool x11_start(ScreenRecord& screen, const char* title, ImageTransfer transfer);
void x11_wait(ScreenRecord& screen, int timeout_ms);
void x11_handle_events(ScreenRecord& screen);
bool x11_convert_band(ScreenRecord& screen, RowBand band);
bool x11_send_band(ScreenRecord& screen, RowBand band);
void x11_set_title(ScreenRecord& screen, const char* title);
void x11_sound_bell(ScreenRecord& screen);
void x11_stop(ScreenRecord& screen);

// The window's life (window.cpp), for the full-screen switch: creates the window in
// the mode screen.full_screen asks for, maps it and wants the whole picture shown;
// false, with nothing left made, when it can not. destroy_window takes the window
// part down in order: keyboard, GC, window, cursor, display mode, saver.
bool create_window(X11State& state);
void destroy_window(X11State& state);

// Whether a display name (DISPLAY, or Xlib's own spelling of it) is a server on this
// machine, reached through a local socket: MIT-SHM needs that. A remote display, or
// this machine's reached over TCP (hostname:0, localhost:10 from ssh -X), would take
// the attach only to fail later, or share nothing at all, and trying would cost a
// whole connection set-up on what may be a slow link. (image.cpp)
bool display_name_is_local(std::string_view name);

// The pictures of the connection's transfer (image.cpp). create_image returns false
// when the transfer can not serve on this display, having undone what it made.
// destroy_image is followed by the connection's close, which detaches the segments.
bool create_image(X11Connection& connection, const ScreenRecord& screen);
void destroy_image(X11Connection& connection);
// A picture that the server is not reading, or -1 when both are in flight.
int free_picture(const X11Connection& connection);
// Sends framebuffer rows first to last (inclusive), as the picture holds them at
// the picture's scale, to the window where the picture stands.
void put_image_rows(X11Connection& connection, const X11Window& window, int screen_width, int picture, RowBand band);
// A ShmCompletion event: its picture may be written again.
void picture_done(X11Connection& connection, const XEvent& event);
// In the window thread's wait, before it sleeps: a picture whose completion is
// overdue is asked after with a round trip, and when the server has answered that
// without reporting the picture read, the completions count as lost. False when the
// wait is to return at once (a picture is free again, or the pictures go by
// XPutImage now); otherwise timeout_ms is cut to when the next one falls overdue.
bool watch_completions(X11Connection& connection, int& timeout_ms);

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
