#include "tests/support/x_server.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace orvane::test {

namespace {

// The fixture's own connection must survive a server that a test kills on purpose:
// Xlib's default handler would end the test process.
int ignore_io_error(Display*) { return 0; }
void ignore_io_error_exit(Display*, void*) {}

// Xlib's default handler ends the process, skipping the destructors that kill the
// server and the programs; a test's request that fails is reported and goes on.
int report_error(Display* display, XErrorEvent* error) {
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "orvane::test: X error %s on request %d\n", text, error->request_code);
    return 0;
}

}  // namespace

XServer::XServer(int width, int height, const std::vector<std::string>& extra_arguments) {
    XSetIOErrorHandler(ignore_io_error);
    XSetErrorHandler(report_error);
    // Xvfb writes its display number to the descriptor that -displayfd names: here
    // its standard output, read like any program's.
    std::vector<std::string> argv = {
        "Xvfb",     "-displayfd", "1",
        "-noreset", "-nolisten",  "tcp",
        "-screen",  "0",          std::to_string(width) + "x" + std::to_string(height) + "x24"};
    argv.insert(argv.end(), extra_arguments.begin(), extra_arguments.end());
    if (!server_.start(argv)) {
        error_ = "Xvfb did not start";
        return;
    }
    const std::string number = server_.read_line(15s);
    if (number.empty()) {
        error_ = "Xvfb gave no display number";
        return;
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) {
        error_ = "no connection to " + name_;
        return;
    }
    XSetIOErrorExitHandler(display_, ignore_io_error_exit, nullptr);
}

XServer::~XServer() { kill_now(); }

void XServer::kill_now() {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
    server_.kill_now();
}

}  // namespace orvane::test
