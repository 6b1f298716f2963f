// What the open window costs: runs the built program under an Xvfb of its own with
// an interval far longer than the run, and prints the time from start to the first
// picture on screen, the CPU use of the window thread and of the whole program over
// an idle period, and the program's resident memory.
// Usage: window_bench [--idle=SECONDS]   (or ORVANE_BENCH_IDLE_SECONDS; default 60)
#include "tests/support/child_process.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvane::test;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The banner's first character, "P" in row 2, column 2 of the 8 by 8 grid, is drawn
// in red 243, green 155, blue 109.
constexpr int kCellX = 8;
constexpr int kCellY = 8;
constexpr int kCell = 8;
constexpr std::uint32_t kBannerP = 0xF39B6D;

double idle_seconds(int argc, char** argv) {
    const char* text = std::getenv("ORVANE_BENCH_IDLE_SECONDS");
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--idle=", 7) == 0) text = argv[i] + 7;
    const double seconds = text != nullptr ? std::strtod(text, nullptr) : 60.0;
    return seconds > 0 ? seconds : 60.0;
}

// The cell shows the colour once the program has drawn and presented its banner.
bool banner_shows(Display* display, Window window) {
    for (std::uint32_t pixel : window_pixels(display, window, kCellX, kCellY, kCell, kCell))
        if (pixel == kBannerP) return true;
    return false;
}

// utime + stime, in clock ticks, from a /proc stat line (fields 14 and 15).
long long cpu_ticks(const std::string& stat_path) {
    std::ifstream in(stat_path);
    std::string line;
    if (!std::getline(in, line)) return -1;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    // After the name: state is field 3, utime 14, stime 15.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::stoll(field);
        if (n == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

struct CpuSample {
    long long whole = 0;
    long long window_thread = 0;  // every task but the main one
    int other_tasks = 0;
};

CpuSample sample_cpu(pid_t pid) {
    CpuSample s;
    const std::string proc = "/proc/" + std::to_string(pid);
    s.whole = cpu_ticks(proc + "/stat");
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
        if (task.path().filename() == std::to_string(pid)) continue;
        s.window_thread += cpu_ticks((task.path() / "stat").string());
        ++s.other_tasks;
    }
    return s;
}

std::string status_field(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) {
            const std::size_t start = line.find_first_not_of(" \t", key.size() + 1);
            return start == std::string::npos ? "" : line.substr(start);
        }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    const double idle = idle_seconds(argc, argv);
    XServer server(1024, 768);
    if (!server.ok()) {
        std::fprintf(stderr, "window_bench: %s\n", server.error().c_str());
        return 1;
    }
    Display* display = server.display();

    TempFolder drive;
    // An hour between accesses: the idle period sees the window alone at work.
    drive.write("Orvane.ini", "3600\r\n");

    unsetenv("DBUS_SESSION_BUS_ADDRESS");  // keep off the bus of whoever runs this
    ChildProcess program;
    const auto start = Clock::now();
    if (!program.start({ORVANE_BINARY}, server.display_name(), drive.path())) return 1;

    Window window = 0;
    const bool shown = wait_for(
        [&] {
            if (window == 0) window = find_window(display, program.pid());
            return window != 0 && banner_shows(display, window);
        },
        20s);
    const double first_picture_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!shown) {
        std::fprintf(stderr, "window_bench: the banner never showed (window %s)\n",
                     window != 0 ? "found" : "not found");
        return 1;
    }
    std::printf("time to first picture:   %8.1f ms\n", first_picture_ms);

    const CpuSample before = sample_cpu(program.pid());
    const auto idle_start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(idle));
    const CpuSample after = sample_cpu(program.pid());
    const double wall = std::chrono::duration<double>(Clock::now() - idle_start).count();
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    const auto percent = [&](long long ticks) { return 100.0 * static_cast<double>(ticks) / tick / wall; };
    std::printf("idle period:             %8.1f s\n", wall);
    std::printf("CPU, whole program:      %8.3f %%  (%.2f s)\n", percent(after.whole - before.whole),
                static_cast<double>(after.whole - before.whole) / tick);
    std::printf("CPU, window thread:      %8.3f %%  (%.2f s, %d task%s besides the main one)\n",
                percent(after.window_thread - before.window_thread),
                static_cast<double>(after.window_thread - before.window_thread) / tick, after.other_tasks,
                after.other_tasks == 1 ? "" : "s");
    std::printf("VmRSS:                   %s\n", status_field(program.pid(), "VmRSS").c_str());
    std::printf("VmHWM:                   %s\n", status_field(program.pid(), "VmHWM").c_str());

    send_close_request(display, window);
    const int code = program.wait_for_exit(5s);
    if (code != 0) std::fprintf(stderr, "window_bench: the program did not end with 0 on close\n");
    return code == 0 ? 0 : 1;
}
