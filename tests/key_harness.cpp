/*
 * Runs child processes with their standard output on a pipe, and drives windows on an X server
 * through Xlib. XServer runs Xvfb as a Child and reads the display number from its pipe; Probe
 * runs a program as a Child on a given display. The window functions locate a window by the pid
 * stored on it and poll until the server reports the wanted state. The order is server, program,
 * window, focus. In Child, a pid_ of -1 means nothing is left to signal or reap.
 */
#include "tests/key_harness.h"

#include <X11/Xatom.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace key_test {

Child::~Child() {
    kill_now();
    if (out_ >= 0) close(out_);
}

// True means the fork worked, not that the program ran: a name that execvp cannot find shows up
// later as exit code 127 and as end of file in read_line.
bool Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  const std::string& cwd) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The copy on standard output does not inherit O_CLOEXEC, so it survives execvp while both
        // original pipe descriptors close there.
        dup2(pipe_fds[1], STDOUT_FILENO);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        // putenv keeps the pointer instead of copying; the strings stay alive in the forked child
        // until execvp replaces it.
        for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process, which exit
        // would run and flush a second time.
        _exit(127);
    }
    // While the parent held the write end, read_line would never see end of file after the child
    // ends.
    close(pipe_fds[1]);
    out_ = pipe_fds[0];
    pid_ = pid;
    return true;
}

std::string Child::read_line(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is searched before the clock is checked, so a line already received is
        // returned even with a timeout of 0. If one read brings "a\nb", this call returns "a" and
        // "b" stays for the next.
        const std::size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || out_ < 0) return {};
        pollfd ready{out_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again; the deadline above decides when to
        // give up.
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[256];
        const ssize_t got = read(out_, chunk, sizeof chunk);
        if (got <= 0) return {};
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

// The result is the raw wait status, not the exit code: exit code 0 gives 0, but exit code 3 gives
// 3 * 256 = 768.
int Child::wait_for_exit(std::chrono::milliseconds timeout) {
    if (pid_ < 0) return -1;
    // A pidfd turns readable the moment the child ends, so the wait costs no
    // polling delay (the latency benchmark relies on that).
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        const int ready = poll(&ended, 1, static_cast<int>(timeout.count()));
        close(pidfd);
        if (ready <= 0) return -1;
    }
    int status = -1;
    // The pidfd reports the end without reaping, so waitpid still has to collect the status.
    // Without a pidfd, this polling loop does the whole wait and gets the full timeout.
    const bool ended = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                                  pidfd >= 0 ? 1000ms : timeout);
    if (!ended) return -1;
    // Once reaped, the pid may be reused by another process, so it is forgotten here.
    pid_ = -1;
    return status;
}

bool Child::running() {
    if (pid_ < 0) return false;
    int status = 0;
    // Noticing the end also reaps the child and drops its status, so a later wait_for_exit returns
    // -1.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void Child::kill_now() {
    // This guard matters: kill with a pid of -1 would signal every process the user may signal.
    if (pid_ < 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// The connection is closed in the body because server_ is destroyed after it, which kills Xvfb;
// Xlib ends the whole process when it finds its server gone.
XServer::~XServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

bool XServer::start(const std::vector<std::string>& extra_arguments) {
    // Xvfb writes its display number to the descriptor named by -displayfd: here
    // its standard output, read like any child's.
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp",
                                     "-screen", "0", "1024x768x24"};
    // Extra arguments go after the fixed ones.
    argv.insert(argv.end(), extra_arguments.begin(), extra_arguments.end());
    if (!server_.start(argv)) {
        error_ = "Xvfb did not start";
        return false;
    }
    const std::string number = server_.read_line(10s);
    if (number.empty()) {
        error_ = "Xvfb gave no display number";
        return false;
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) error_ = "no connection to " + name_;
    return display_ != nullptr;
}

namespace {

// Gives -1 for a window without the property, so callers must search for a real, positive pid.
pid_t pid_of(Display* display, Window window) {
    const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    pid_t pid = -1;
    if (XGetWindowProperty(display, window, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        // Xlib hands back format 32 items as longs, 8 bytes each on 64-bit Linux, hence the cast
        // to unsigned long.
        if (format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// Checks all children of parent before descending, so a match nearer the root wins.
Window search(Display* display, Window parent, pid_t pid, int depth) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (pid_of(display, children[i]) == pid) found = children[i];
    }
    for (unsigned int i = 0; i < count && found == 0 && depth > 0; ++i) {
        found = search(display, children[i], pid, depth - 1);
    }
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

Window find_window_of(Display* display, pid_t pid) {
    // Depth 2 covers three levels: the root's children, their children and the children of those,
    // which leaves room for a window manager's frames.
    return search(display, DefaultRootWindow(display), pid, 2);
}

Window wait_for_window_of(Display* display, pid_t pid, std::chrono::milliseconds timeout) {
    Window window = 0;
    wait_until(
        [&] {
            window = find_window_of(display, pid);
            if (window == 0) return false;
            XWindowAttributes attributes{};
            // Being mapped is not enough: viewable needs the ancestors mapped too, and
            // XSetInputFocus raises an error on a window that is not viewable.
            return XGetWindowAttributes(display, window, &attributes) != 0 &&
                   attributes.map_state == IsViewable;
        },
        timeout);
    return window;
}

bool focus_window(Display* display, Window window) {
    return wait_until(
        [&] {
            // The request is repeated on each round, so a focus change by someone else in between
            // does not end the attempt.
            XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
            Window focused = 0;
            int revert = 0;
            XGetInputFocus(display, &focused, &revert);
            return focused == window;
        },
        5s);
}

void send_window_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, bypassing any
    // window manager.
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

void ask_window_manager_to_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // a pager or task bar asks
    // Sent to the root with the substructure masks, the event reaches the window manager, which
    // selects for them there; the window to close is named inside the event.
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

bool wait_for_window_manager(Display* display, std::chrono::milliseconds timeout) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    return wait_until(
        [&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                                  XA_WINDOW, &type, &format, &count, &after,
                                                  &data) == Success &&
                               count == 1;
            // Xlib can return an allocated buffer even for zero items, so freeing depends on the
            // pointer and not on found.
            if (data != nullptr) XFree(data);
            return found;
        },
        timeout);
}

// Reads the caught-signals mask from /proc; a process that no longer exists gives false.
bool catches_signal(pid_t pid, int signal_number) {
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (status == nullptr) return false;
    char line[256];
    bool caught = false;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "SigCgt:", 7) != 0) continue;
        const unsigned long long mask = std::strtoull(line + 7, nullptr, 16);
        // Signal n is bit n - 1: SIGTERM is 15, so its bit is 14 and a mask of 4000 in hex means
        // it is caught.
        caught = (mask >> (signal_number - 1) & 1) != 0;
    }
    std::fclose(status);
    return caught;
}

bool Probe::start(const std::string& path, const std::string& display_name) {
    if (!child_.start({path}, {"DISPLAY=" + display_name})) {
        error_ = "the probe did not start";
        return false;
    }
    // Any other first line, an early end or 10 seconds of silence counts as failure.
    if (child_.read_line(10s) != "ready") {
        error_ = "the probe did not open its screen";
        return false;
    }
    return true;
}

// Needs a successful start first, since the window is looked up by the child's pid.
bool Probe::focus(Display* display) {
    const Window window = wait_for_window_of(display, child_.pid());
    if (window == 0) {
        error_ = "no window of the probe";
        return false;
    }
    if (!focus_window(display, window)) {
        error_ = "the probe's window did not take the focus";
        return false;
    }
    return true;
}

}  // namespace key_test
