// An X display that takes the connection and never answers (a stopped Xvfb at
// start, a wedged proxy): a listening socket that nobody ever accepts on. Test
// thread only.
#pragma once

#include <chrono>
#include <string>

namespace orvane::test {

// The socket is in the abstract namespace, where Xlib looks first, under a display
// number that is free; it closes when the object goes.
class SilentDisplay {
public:
    SilentDisplay();
    ~SilentDisplay();
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;
    // False when no free display number was found.
    bool ok() const { return fd_ >= 0; }
    // The display's name, for DISPLAY (":6123").
    const std::string& name() const { return name_; }
    // True once a client's connection waits in the socket's queue, where it stays
    // unanswered: the client is inside XOpenDisplay for good. False after limit.
    bool client_waiting(std::chrono::milliseconds limit) const;

private:
    int fd_ = -1;
    std::string name_;
};

}  // namespace orvane::test
