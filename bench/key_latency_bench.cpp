// Key-to-exit latency of the built program on a private Xvfb: from the XTEST key
// press (flushed to the server) to the end of the process, over repeated runs.
// Prints the median and the worst.
#include "tests/support/key_driver.h"
#include "tests/support/key_harness.h"

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int runs = 25;

}  // namespace

int main() {
    x_fixture::XServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "key_latency_bench: %s\n", server.error().c_str());
        return 1;
    }
    x_fixture::TempDir dir;
    dir.write("Orvane.ini", "3600\r\n");

    KeyDriver keys(server.display());
    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run) {
        x_fixture::Program program;
        if (!program.start({ORVANE}, server.display_name(), dir.path())) return 1;
        const Window window = x_fixture::wait_for_window(server.display(), program.pid());
        if (window == 0 || !x_fixture::focus_window(server.display(), window)) {
            std::fprintf(stderr, "key_latency_bench: no focused window in run %d\n", run);
            return 1;
        }
        // Let the program reach its main loop, so that the figure is the key's road
        // and not the start-up.
        x_fixture::wait_for([&] { return key_test::catches_signal(program.pid(), SIGTERM); }, 5s);
        const auto pressed = Clock::now();
        keys.run("AC01");
        const bool ended_in_time = key_test::wait_until_ended(program.pid(), 5s);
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
