// A Wayland compositor of the test's own: sway or weston on its headless back-end
// with the pixman renderer, in a private runtime folder, run as the unprivileged
// user nobody when the test runs as root (neither runs as root), and what its
// clients need to reach it. Test thread only.
//
//     orvane::test::WaylandCompositor sway;
//     if (!sway.start_sway()) GTEST_SKIP() << sway.error();
//     program.start({ORVANE}, {}, dir, sway.client_environment());
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_keyboard.h"

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

class WaylandCompositor {
public:
    struct SwaySetup {
        // With XWayland, whose display this test's user may open (x_display());
        // without it no X client can hide behind the compositor.
        bool xwayland = false;
        // Further lines of sway's configuration ("output HEADLESS-1 scale 2").
        std::vector<std::string> config_lines;
    };

    WaylandCompositor() = default;
    ~WaylandCompositor();
    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;

    // Starts the compositor and waits until clients can connect. False, with the
    // reason in error(), when it can not run here (a tool missing, no unprivileged
    // user, the compositor gave up: its log's end is told): tests skip on that.
    bool start_sway(const SwaySetup& setup);
    bool start_sway() { return start_sway(SwaySetup{}); }
    bool start_weston();
    const std::string& error() const { return error_; }
    // Has the compositor write every request it takes and event it sends, each with
    // the wall clock's time mod 2^32 microseconds, to its log (WAYLAND_DEBUG=server):
    // for a benchmark that times a client's requests. Called before the start.
    void trace_protocol() { trace_protocol_ = true; }

    // For a client: WAYLAND_DISPLAY, XDG_RUNTIME_DIR, SWAYSOCK under sway, and
    // DISPLAY set to XWayland's or removed.
    EnvChanges client_environment() const;
    // The socket's full path, which libwayland takes as WAYLAND_DISPLAY too.
    std::string socket_path() const;
    const std::string& x_display() const { return x_display_; }
    const std::filesystem::path& runtime_dir() const { return runtime_.path(); }
    pid_t pid() const { return process_.pid(); }
    bool running() { return process_.running(); }

    // sway's seat keyboard (layout us), there before any client starts, as a real
    // seat's is: a client binds its keyboard when it starts, and a keyboard that
    // came later would lose its first keys to the client's late binding. Keyboards
    // of other layouts made later take over the seat with their first key.
    VirtualKeyboard& keyboard() { return *keyboard_; }

    // swaymsg with these arguments against this sway.
    Outcome swaymsg(const std::vector<std::string>& arguments) const;
    // The JSON of `swaymsg -t get_tree`; empty when sway did not answer.
    std::string tree() const;

    // What the compositor wrote to its log, the last bytes only.
    std::string log_tail(std::size_t bytes = 800) const;
    std::filesystem::path log_file() const { return runtime_.path() / "compositor.log"; }

    // Asks it to end (SIGTERM) and waits, killing it when it does not.
    void stop();
    // Kills it at once (SIGKILL): for tests of a client whose compositor goes away.
    void kill_now();

private:
    bool prepare(const std::vector<std::string>& tools);
    bool launch(std::vector<std::string> command, const EnvChanges& environment);
    bool fail(const std::string& why);

    TempFolder runtime_{"wayland"};
    std::vector<std::string> as_user_;  // the setpriv prefix that drops root, if any
    ChildProcess process_;
    std::unique_ptr<VirtualKeyboard> keyboard_;
    std::string socket_;  // its name in the runtime folder
    std::string swaysock_;
    std::string x_display_;
    std::string error_;
    bool trace_protocol_ = false;
};

}  // namespace orvane::test
