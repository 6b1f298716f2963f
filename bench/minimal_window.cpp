// The reference of idle_bench: the least an Xlib program can be that shows a 320 by
// 64 window. It maps the window and blocks for events; a key press or the window
// manager's close request ends it with 0.
#include <X11/Xlib.h>

#include <unistd.h>
#include <X11/Xutil.h>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 320, 64, 0,
                                              BlackPixel(display, screen), BlackPixel(display, screen));
    char res_name[] = "minimal";
    char res_class[] = "OrvaneBenchMinimal";
    XClassHint class_hint{res_name, res_class};
    XSetClassHint(display, window, &class_hint);
    const long pid = static_cast<long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False),
                    XInternAtom(display, "CARDINAL", False), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &delete_window, 1);
    XSelectInput(display, window, KeyPressMask);
    XMapWindow(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress) break;
        if (event.type == ClientMessage && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == delete_window)
            break;
    }
    XCloseDisplay(display);
    return 0;
}
