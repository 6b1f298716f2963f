// The private Xvfb and the window inspection helpers of tests/x_server.h.
#include "tests/support/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace x_fixture {

namespace {

// The fixture's own connection must survive a server that a test kills on purpose:
// Xlib's default handler would end the test process.
int ignore_io_error(Display*) { return 0; }
void ignore_io_error_exit(Display*, void*) {}
int ignore_error(Display*, XErrorEvent*) { return 0; }

// Xlib's default handler ends the process, skipping the destructors that kill the
// server and the programs; a test's request that fails is reported and goes on.
int report_error(Display* display, XErrorEvent* error) {
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "x_fixture: X error %s on request %d\n", text, error->request_code);
    return 0;
}

int milliseconds_left(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads one line from fd (kept in buffered), waiting at most until end.
std::string read_line_from(int fd, std::string& buffered, std::chrono::steady_clock::time_point end) {
    for (;;) {
        const std::size_t newline = buffered.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered.substr(0, newline);
            buffered.erase(0, newline + 1);
            return line;
        }
        if (fd < 0) return {};
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, milliseconds_left(end));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char chunk[512];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return {};
        buffered.append(chunk, static_cast<std::size_t>(got));
    }
}

int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

Program::~Program() { kill_now(); }

bool Program::start(const std::vector<std::string>& argv, const std::string& display, const std::string& cwd,
                    const std::vector<std::string>& environment) {
    if (argv.empty() || pid_ > 0) return false;
    signal(SIGPIPE, SIG_IGN);  // a program that has ended must fail write_line, not the test
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        for (const int fd : {out[0], out[1], in[0], in[1]}) close(fd);
        return false;
    }
    if (pid == 0) {
        // A test that dies (a time limit, a crash) takes its programs and servers along.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], STDOUT_FILENO);
        dup2(in[0], STDIN_FILENO);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    close(in[0]);
    pid_ = pid;
    out_ = out[0];
    in_ = in[1];
    status_ = -1;
    buffered_.clear();
    return true;
}

std::string Program::read_line(std::chrono::milliseconds timeout) {
    return read_line_from(out_, buffered_, std::chrono::steady_clock::now() + timeout);
}

bool Program::write_line(const std::string& line) {
    if (in_ < 0) return false;
    const std::string bytes = line + "\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(in_, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string Program::ask(const std::string& line, std::chrono::milliseconds timeout) {
    if (!write_line(line)) return {};
    return read_line(timeout);
}

int Program::wait_for_exit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return status_;
    int status = 0;
    const bool ended = wait_for(
        [&] {
            const pid_t got = waitpid(pid_, &status, WNOHANG);
            return got == pid_;
        },
        timeout);
    if (!ended) return -1;
    pid_ = -1;
    status_ = decode_status(status);
    return status_;
}

bool Program::running() { return pid_ > 0 && wait_for_exit(0ms) == -1 && pid_ > 0; }

void Program::kill_now() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = decode_status(status);
        pid_ = -1;
    }
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
    out_ = -1;
    in_ = -1;
}

XServer::XServer(int width, int height, const std::vector<std::string>& extra_arguments) {
    XSetIOErrorHandler(ignore_io_error);
    XSetErrorHandler(report_error);
    // Xvfb writes its display number to the descriptor that -displayfd names: here
    // its standard output, read like any program's.
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x24"};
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

namespace {

bool read_property(Display* display, Window window, Atom property, Atom type, int& format,
                   std::vector<unsigned char>& bytes, unsigned long& items) {
    Atom actual = None;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, type, &actual, &format, &count, &after,
                           &data) != Success ||
        data == nullptr || actual == None) {
        if (data != nullptr) XFree(data);
        return false;
    }
    // Xlib hands 32-bit items back as longs.
    const std::size_t size = format == 32 ? count * sizeof(long) : format == 16 ? count * sizeof(short) : count;
    bytes.assign(data, data + size);
    items = count;
    XFree(data);
    return true;
}

pid_t pid_of(Display* display, Window window) {
    int format = 0;
    std::vector<unsigned char> bytes;
    unsigned long items = 0;
    if (!read_property(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, format, bytes,
                       items) ||
        format != 32 || items != 1)
        return -1;
    long value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return static_cast<pid_t>(value);
}

template <typename Match>
Window search(Display* display, Window parent, const Match& match, int depth) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (match(children[i])) found = children[i];
    }
    for (unsigned int i = 0; i < count && found == 0 && depth > 0; ++i) {
        found = search(display, children[i], match, depth - 1);
    }
    if (children != nullptr) XFree(children);
    return found;
}

Window wait_viewable(Display* display, std::chrono::milliseconds timeout, const auto& find) {
    Window window = 0;
    wait_for(
        [&] {
            window = find();
            return window != 0 && viewable(display, window);
        },
        timeout);
    return window != 0 && viewable(display, window) ? window : 0;
}

}  // namespace

Window find_window(Display* display, pid_t pid) {
    XErrorHandler old = XSetErrorHandler(ignore_error);  // windows may go while we look
    const Window found =
        search(display, DefaultRootWindow(display), [&](Window w) { return pid_of(display, w) == pid; }, 2);
    XSync(display, False);
    XSetErrorHandler(old);
    return found;
}

Window find_window_by_class(Display* display, const std::string& res_class) {
    XErrorHandler old = XSetErrorHandler(ignore_error);
    const Window found = search(
        display, DefaultRootWindow(display), [&](Window w) { return wm_class(display, w).res_class == res_class; },
        2);
    XSync(display, False);
    XSetErrorHandler(old);
    return found;
}

Window wait_for_window(Display* display, pid_t pid, std::chrono::milliseconds timeout) {
    return wait_viewable(display, timeout, [&] { return find_window(display, pid); });
}

Window wait_for_window_by_class(Display* display, const std::string& res_class, std::chrono::milliseconds timeout) {
    return wait_viewable(display, timeout, [&] { return find_window_by_class(display, res_class); });
}

bool viewable(Display* display, Window window) {
    XErrorHandler old = XSetErrorHandler(ignore_error);
    XWindowAttributes attributes{};
    const bool ok = XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    XSync(display, False);
    XSetErrorHandler(old);
    return ok;
}

Geometry window_geometry(Display* display, Window window) {
    Geometry g;
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) == 0) return g;
    Window child = 0;
    XTranslateCoordinates(display, window, root, 0, 0, &g.x, &g.y, &child);
    g.width = static_cast<int>(width);
    g.height = static_cast<int>(height);
    return g;
}

std::string property_bytes(Display* display, Window window, const char* name) {
    int format = 0;
    std::vector<unsigned char> bytes;
    unsigned long items = 0;
    if (!read_property(display, window, XInternAtom(display, name, False), AnyPropertyType, format, bytes, items))
        return {};
    return std::string(bytes.begin(), bytes.end());
}

std::string net_wm_name(Display* display, Window window) { return property_bytes(display, window, "_NET_WM_NAME"); }
std::string wm_name(Display* display, Window window) { return property_bytes(display, window, "WM_NAME"); }

WmClass wm_class(Display* display, Window window) {
    WmClass result;
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) != 0) {
        if (hint.res_name != nullptr) result.name = hint.res_name;
        if (hint.res_class != nullptr) result.res_class = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return result;
}

std::vector<std::uint32_t> net_wm_icon(Display* display, Window window) {
    int format = 0;
    std::vector<unsigned char> bytes;
    unsigned long items = 0;
    std::vector<std::uint32_t> words;
    if (!read_property(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, format, bytes,
                       items) ||
        format != 32)
        return words;
    for (unsigned long i = 0; i < items; ++i) {
        long value = 0;
        std::memcpy(&value, bytes.data() + i * sizeof(long), sizeof value);
        words.push_back(static_cast<std::uint32_t>(value));
    }
    return words;
}

std::vector<std::uint32_t> window_pixels(Display* display, Window window, int x, int y, int width, int height) {
    std::vector<std::uint32_t> pixels;
    if (width <= 0 || height <= 0) {
        const Geometry g = window_geometry(display, window);
        width = g.width;
        height = g.height;
    }
    if (width <= 0 || height <= 0) return pixels;
    XErrorHandler old = XSetErrorHandler(ignore_error);
    XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    XSync(display, False);
    XSetErrorHandler(old);
    if (image == nullptr) return pixels;
    // Each channel scaled from its mask to 8 bits, whatever the visual's layout.
    const auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        const unsigned long top = mask >> shift;
        return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / top);
    };
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const unsigned long p = XGetPixel(image, column, row);
            pixels.push_back(channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                             channel(p, image->blue_mask));
        }
    XDestroyImage(image);
    return pixels;
}

std::vector<std::uint32_t> cell_pixels(Display* display, Window window, int row, int column, int top) {
    return window_pixels(display, window, (column - 1) * 8, top + (row - 1) * 8, 8, 8);
}

bool focus_window(Display* display, Window window) {
    return wait_for(
        [&] {
            XErrorHandler old = XSetErrorHandler(ignore_error);
            XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
            XSetErrorHandler(old);
            Window focused = 0;
            int revert = 0;
            XGetInputFocus(display, &focused, &revert);
            return focused == window;
        },
        5s);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(std::filesystem::path(path_) / name, std::ios::binary);
    out << bytes;
}

void send_close_request(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(c) & 15]);
    }
    return out;
}

}  // namespace x_fixture
