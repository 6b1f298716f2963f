// Key-to-exit latency of the built program on a private Xvfb: from the XTEST key
// press (flushed to the server) to the end of the process, over repeated runs.
// Prints the median and the worst.
#include "tests/key_driver.h"
#include "tests/key_harness.h"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int runs = 25;

}  // namespace

int main() {
    key_test::XServer server;
    if (!server.start()) {
        std::fprintf(stderr, "key_latency_bench: %s\n", server.error().c_str());
        return 1;
    }
    std::string dir_pattern = (fs::temp_directory_path() / "orvane-latency-XXXXXX").string();
    if (mkdtemp(dir_pattern.data()) == nullptr) return 1;
    const fs::path dir = dir_pattern;
    std::ofstream(dir / "Orvane.ini") << "3600\r\n";

    KeyDriver keys(server.display());
    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run) {
        key_test::Child program;
        if (!program.start({ORVANE}, {"DISPLAY=" + server.display_name()}, dir.string())) return 1;
        const Window window = key_test::wait_for_window_of(server.display(), program.pid());
        if (window == 0 || !key_test::focus_window(server.display(), window)) {
            std::fprintf(stderr, "key_latency_bench: no focused window in run %d\n", run);
            return 1;
        }
        // Let the program reach its main loop, so that the figure is the key's road
        // and not the start-up.
        key_test::wait_until([&] { return key_test::catches_signal(program.pid(), SIGTERM); }, 5s);
        const auto pressed = Clock::now();
        keys.run("AC01");
        const int status = program.wait_for_exit(5s);
        const auto ended = Clock::now();
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "key_latency_bench: run %d did not end cleanly\n", run);
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(ended - pressed).count());
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);

    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    std::printf("key press to exit, %d runs: median %.1f ms, best %.1f ms, worst %.1f ms\n", runs, median,
                latencies.front(), latencies.back());
    return 0;
}
