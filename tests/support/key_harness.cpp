#include "tests/support/key_harness.h"

#include <X11/Xatom.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace key_test {

void ask_window_manager_to_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // a pager or task bar asks
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

bool wait_for_window_manager(Display* display, std::chrono::milliseconds timeout) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const bool announced = x_fixture::wait_for(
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
            if (data != nullptr) XFree(data);
            return found;
        },
        timeout);
    if (!announced) return false;
    // openbox announces itself before its event loop runs, and a window mapped in
    // between is never managed: map small scout windows until one is.
    return x_fixture::wait_for(
        [&] {
            const Window scout = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
            XMapWindow(display, scout);
            XSync(display, False);
            const bool managed = x_fixture::wait_for([&] { return x_fixture::viewable(display, scout); }, 200ms);
            XDestroyWindow(display, scout);
            XSync(display, False);
            return managed;
        },
        timeout);
}

bool catches_signal(pid_t pid, int signal_number) {
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (status == nullptr) return false;
    char line[256];
    bool caught = false;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "SigCgt:", 7) != 0) continue;
        const unsigned long long mask = std::strtoull(line + 7, nullptr, 16);
        caught = ((mask >> (signal_number - 1)) & 1) != 0;
    }
    std::fclose(status);
    return caught;
}

bool wait_until_ended(pid_t pid, std::chrono::milliseconds timeout) {
    // A pidfd turns readable the moment the process ends.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return false;
    pollfd ended{pidfd, POLLIN, 0};
    const int ready = poll(&ended, 1, static_cast<int>(timeout.count()));
    close(pidfd);
    return ready == 1;
}

bool Probe::start(const std::string& path, const std::string& display_name,
                  const std::vector<std::string>& environment) {
    // Under ThreadSanitizer a race in the probe ends it, so the test sees it fail.
    std::vector<std::string> entries = {"TSAN_OPTIONS=halt_on_error=1"};
    entries.insert(entries.end(), environment.begin(), environment.end());
    if (!program_.start({path}, display_name, {}, entries)) {
        error_ = "the probe did not start";
        return false;
    }
    if (program_.read_line(10s) != "ready") {
        error_ = "the probe did not open its screen";
        return false;
    }
    return true;
}

bool Probe::focus(Display* display) {
    const Window window = x_fixture::wait_for_window(display, program_.pid());
    if (window == 0) {
        error_ = "no window of the probe";
        return false;
    }
    if (!x_fixture::focus_window(display, window)) {
        error_ = "the probe's window did not take the focus";
        return false;
    }
    return true;
}

}  // namespace key_test
