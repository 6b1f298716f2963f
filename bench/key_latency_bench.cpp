// Key-to-exit latency on a private Xvfb: from the XTEST key press (flushed to the
// server) to the end of the process, for the built program beside the minimal Xlib
// window, their runs taken in turn so that the machine's load weighs on both alike.
// As on a desktop, a session bus of the benchmark's own carries a stand-in screen
// saver, so Orvane's end takes its inhibit back. Prints the median, the best and the
// worst of each, and the ratio of the medians.
//
//   key_latency_bench [--runs N] [PROGRAM...]
//
// Each PROGRAM given (an absolute path) is measured as a further column, as Orvane
// is: a way to compare a build made otherwise.
#include "tests/support/child_process.h"
#include "tests/support/key_driver.h"
#include "tests/support/process_inspection.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace orvane::test;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Subject {
    std::string name;
    std::string program;
    bool orvane = true;  // settles once it catches SIGTERM; the minimal window has no such sign
    std::vector<double> latencies;
};

// One run: start, focus, let it come to rest, press a key; the latency in ms, or -1.
double key_to_exit(const Subject& subject, const XServer& server, const TempFolder& dir) {
    ChildProcess program;
    ChildProcess::Options options;
    options.display = server.display_name();
    options.cwd = dir.path();
    // A user's locale: the input method's rules for UTF-8 apply.
    options.environment["LANG"] = "C.UTF-8";
    if (!program.start({subject.program}, options)) return -1;
    const Window window = wait_for_window(server.display(), program.pid());
    if (window == 0 || !focus_window(server.display(), window)) return -1;
    // The program's main loop reached and its input method settled (it opens just
    // after the first picture), so that the figure is the key's road, not start-up.
    if (subject.orvane) wait_for([&] { return catches_signal(program.pid(), SIGTERM); }, 5s);
    std::this_thread::sleep_for(300ms);
    KeyDriver keys(server.display());
    const auto pressed = Clock::now();
    if (!keys.run("AC01")) return -1;
    const bool ended_in_time = wait_until_ended(program.pid(), 5s);
    const auto ended = Clock::now();
    if (!ended_in_time || program.wait_for_exit(1s) != 0) return -1;
    return std::chrono::duration<double, std::milli>(ended - pressed).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 40;
    std::vector<Subject> subjects = {{"orvane", ORVANE, true, {}}, {"minimal window", MINIMAL_WINDOW, false, {}}};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            subjects.push_back({argv[i], argv[i], true, {}});
        }
    }
    XServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "key_latency_bench: %s\n", server.error().c_str());
        return 1;
    }
    TempFolder dir;
    dir.write("Orvane.ini", "3600\r\n");
    TempFolder bus_folder;
    PrivateSessionBus bus;
    FakeService saver;
    if (bus.start(bus_folder.path().string()) &&
        saver.start(bus.address(), (bus_folder.path() / "saver.log").string(), "freedesktop")) {
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::printf("no session bus (dbus-daemon did not start): no inhibit is made\n");
    }

    for (int run = 0; run < runs; ++run) {
        for (Subject& subject : subjects) {
            const double latency = key_to_exit(subject, server, dir);
            if (latency < 0) {
                std::fprintf(stderr, "key_latency_bench: %s: run %d did not end cleanly\n", subject.name.c_str(), run);
                return 1;
            }
            subject.latencies.push_back(latency);
        }
    }
    const double reference = median(subjects[1].latencies);
    std::printf("key press to exit, %d runs each, ms:\n", runs);
    for (const Subject& subject : subjects) {
        const auto [best, worst] = std::minmax_element(subject.latencies.begin(), subject.latencies.end());
        const double middle = median(subject.latencies);
        std::printf("  %-16s median %.2f  best %.2f  worst %.2f  (%.2f times the minimal window's)\n",
                    subject.name.c_str(), middle, *best, *worst, middle / reference);
    }
    return 0;
}
