// Key-to-exit latency of the built program on a private Xvfb: from the XTEST key
// press (flushed to the server) to the end of the process, over repeated runs.
// Prints the median and the worst.
#include "tests/support/child_process.h"
#include "tests/support/key_driver.h"
#include "tests/support/key_probe.h"
#include "tests/support/process_inspection.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace orvane::test;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int runs = 25;

}  // namespace

int main() {
    XServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "key_latency_bench: %s\n", server.error().c_str());
        return 1;
    }
    TempFolder dir;
    dir.write("Orvane.ini", "3600\r\n");

    KeyDriver keys(server.display());
    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run) {
        ChildProcess program;
        if (!program.start({ORVANE}, server.display_name(), dir.path())) return 1;
        const Window window = wait_for_window(server.display(), program.pid());
        if (window == 0 || !focus_window(server.display(), window)) {
            std::fprintf(stderr, "key_latency_bench: no focused window in run %d\n", run);
            return 1;
        }
        // Let the program reach its main loop and come to rest (its input method opens
        // just after the first picture), so that the figure is the key's road and not
        // the start-up.
        wait_for([&] { return catches_signal(program.pid(), SIGTERM); }, 5s);
        std::this_thread::sleep_for(300ms);
        const auto pressed = Clock::now();
        keys.run("AC01");
        const bool ended_in_time = wait_until_ended(program.pid(), 5s);
        const auto ended = Clock::now();
        if (!ended_in_time || program.wait_for_exit(1s) != 0) {
            std::fprintf(stderr, "key_latency_bench: run %d did not end cleanly\n", run);
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(ended - pressed).count());
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    std::printf("key press to exit, %d runs: median %.1f ms, best %.1f ms, worst %.1f ms\n", runs, median,
                latencies.front(), latencies.back());
    return 0;
}
