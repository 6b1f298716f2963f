// A display of its own in front of a real X server (a test's Xvfb) that passes each
// client's traffic on late, or with one kind of event left out: a slow network link
// (ssh -X to a far machine) or a server that loses events. The test thread makes and
// drops it; a thread of its own forwards.
//
//     orvane::test::DisplayProxy slow(server.display_name(), {.one_way_delay = 200ms});
//     BuiltProgram program(dir, slow.name());   // "127.0.0.1:N": a 400 ms round trip
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace orvane::test {

class DisplayProxy {
public:
    struct Options {
        // Over TCP on 127.0.0.1, as a display on another machine is reached; without
        // it a local socket (":N"), where MIT-SHM can serve.
        bool tcp = true;
        // Added to each direction, so a round trip takes twice as long.
        std::chrono::milliseconds one_way_delay{0};
        // An event type (core, or an extension's first event plus its number, as the
        // test's own XQueryExtension gives it) never passed on to the client; -1: none.
        int dropped_event = -1;
    };

    // server_display is the server's name as its own tests use it (":N"); the proxy
    // reaches it through its socket in /tmp/.X11-unix.
    DisplayProxy(const std::string& server_display, const Options& options);
    ~DisplayProxy();
    DisplayProxy(const DisplayProxy&) = delete;
    DisplayProxy& operator=(const DisplayProxy&) = delete;

    // False when no free display number could be had.
    bool ok() const { return listener_ >= 0; }
    // The proxy's display, for DISPLAY: "127.0.0.1:N" over TCP, ":N" otherwise.
    const std::string& name() const { return name_; }
    // Events left out so far, and the clients' connections taken so far.
    long dropped() const { return dropped_.load(); }
    int connections() const { return connections_.load(); }

private:
    void forward();

    Options options_;
    std::string server_path_;
    std::string name_;
    int listener_ = -1;
    int stop_ = -1;  // an eventfd that ends the forwarding thread
    std::atomic<long> dropped_{0};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace orvane::test
