// What Orvane costs while it waits, side by side with the least an Xlib program can
// be (bench/minimal_window.cpp: maps a 320 by 64 window and blocks), both measured in
// the same run on one Xvfb of the benchmark's own:
//   - idle CPU over the idle period, whole process and each thread (schedstat);
//   - wake-ups a second (context switches of all its threads, from /proc);
//   - system calls a second (strace -c over a shorter period, after the CPU one);
//   - VmRSS, PSS and private memory, with its dirty part (smaps_rollup);
//   - key press to exit (XTEST key, flushed, to the end of the process);
//   - a changed count to the picture (the rewrite's close to the new digits on the
//     window; Orvane only, with an interval of 1);
//   - the total CPU of ten copies of each.
// Usage: idle_bench [--idle=SECONDS] [--copies=SECONDS] [--runs=N]
//        (defaults 60, 20 and 10; ORVANE_BENCH_IDLE_SECONDS also sets the first)
#include "tests/support/child_process.h"
#include "tests/support/key_driver.h"
#include "tests/support/process_inspection.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvane::test;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::uint32_t banner_p = 0xF39B6D;  // "P" of the banner, row 2, column 2

double option(int argc, char** argv, const char* name, const char* env, double fallback) {
    const char* text = env != nullptr ? std::getenv(env) : nullptr;
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) text = argv[i] + prefix.size();
    const double value = text != nullptr ? std::strtod(text, nullptr) : fallback;
    return value > 0 ? value : fallback;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after "key:" in a /proc file of "key: value" lines, or -1.
long long field(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(key + ":", 0) == 0) return std::atoll(line.c_str() + key.size() + 1);
    return -1;
}

// One task's time on the CPU (ns) and its context switches so far.
struct TaskSample {
    long long cpu_ns = 0;
    long long switches = 0;
};

std::map<std::string, TaskSample> sample_tasks(pid_t pid) {
    std::map<std::string, TaskSample> tasks;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const std::string dir = task.path().string();
        TaskSample sample;
        sample.cpu_ns = std::atoll(read_text(dir + "/schedstat").c_str());
        const std::string status = read_text(dir + "/status");
        sample.switches = field(status, "voluntary_ctxt_switches") + field(status, "nonvoluntary_ctxt_switches");
        tasks[task.path().filename().string()] = sample;
    }
    return tasks;
}

struct IdleFigures {
    double whole_percent = 0;
    std::vector<std::pair<std::string, double>> threads;  // label, % of one core
    double wakeups_per_second = 0;
};

IdleFigures idle_figures(pid_t pid, const std::map<std::string, TaskSample>& before,
                         const std::map<std::string, TaskSample>& after, double seconds) {
    IdleFigures figures;
    long long whole = 0;
    long long switches = 0;
    int other = 0;
    for (const auto& [tid, end] : after) {
        const auto start = before.find(tid);
        const TaskSample begin = start != before.end() ? start->second : TaskSample{};
        const long long used = end.cpu_ns - begin.cpu_ns;
        whole += used;
        switches += end.switches - begin.switches;
        const std::string label = tid == std::to_string(pid) ? "main thread" : "thread " + std::to_string(++other);
        figures.threads.emplace_back(label, 100.0 * static_cast<double>(used) / 1e9 / seconds);
    }
    figures.whole_percent = 100.0 * static_cast<double>(whole) / 1e9 / seconds;
    figures.wakeups_per_second = static_cast<double>(switches) / seconds;
    return figures;
}

// System calls a second of a running process, counted by strace over seconds; -1
// when strace can not attach.
double system_calls_per_second(pid_t pid, double seconds, const std::string& scratch) {
    const std::string out = scratch + "/strace." + std::to_string(pid);
    ChildProcess tracer;
    if (!tracer.start({"strace", "-f", "-c", "-q", "-o", out, "-p", std::to_string(pid)})) return -1;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    kill(tracer.pid(), SIGINT);
    tracer.wait_for_exit(5s);
    // The summary's last line: "100.00  <seconds>  <usecs/call>  <calls>  [errors]  total";
    // a process that made no call at all gets an empty summary.
    if (!fs::exists(out)) return -1;
    std::istringstream lines(read_text(out));
    std::string line;
    long long calls = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        if (fields.size() >= 5 && fields.back() == "total") calls = std::atoll(fields[3].c_str());
    }
    return static_cast<double>(calls) / seconds;
}

struct Memory {
    long long rss_kib = -1;
    long long pss_kib = -1;
    long long private_kib = -1;
    long long private_dirty_kib = -1;
};

Memory memory_of(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    Memory memory;
    memory.rss_kib = field(read_text(proc + "/status"), "VmRSS");
    const std::string rollup = read_text(proc + "/smaps_rollup");
    memory.pss_kib = field(rollup, "Pss");
    memory.private_dirty_kib = field(rollup, "Private_Dirty");
    memory.private_kib = field(rollup, "Private_Clean") + memory.private_dirty_kib;
    return memory;
}

bool banner_shows(Display* display, Window window) {
    for (const std::uint32_t pixel : window_pixels(display, window, 8, 8, 8, 8))
        if (pixel == banner_p) return true;
    return false;
}

// One program of the comparison: Orvane in a drive of its own, or the minimal window.
struct Subject {
    const char* name;
    std::vector<std::string> argv;
    bool is_orvane;
};

// A started copy with its window on screen (and, for Orvane, its banner).
struct Running {
    std::unique_ptr<TempFolder> drive;
    std::unique_ptr<ChildProcess> program;
    Window window = 0;
};

bool start(const Subject& subject, Display* display, const std::string& display_name, const char* interval,
           Running& run) {
    run.drive = std::make_unique<TempFolder>();
    run.drive->write("Orvane.ini", interval);
    run.program = std::make_unique<ChildProcess>();
    if (!run.program->start(subject.argv, display_name, run.drive->path())) return false;
    const pid_t pid = run.program->pid();
    return wait_for(
        [&] {
            if (run.window == 0) run.window = find_window(display, pid);
            return run.window != 0 && viewable(display, run.window) &&
                   (!subject.is_orvane || banner_shows(display, run.window));
        },
        20s);
}

bool stop(Display* display, Running& run) {
    send_close_request(display, run.window);
    return run.program->wait_for_exit(5s) == 0;
}

// Key press to exit over runs, in ms: median and worst; {-1, -1} on a failure.
std::pair<double, double> key_to_exit(const Subject& subject, Display* display, const std::string& display_name,
                                      int runs) {
    KeyDriver keys(display);
    std::vector<double> latencies;
    for (int i = 0; i < runs; ++i) {
        Running run;
        if (!start(subject, display, display_name, "3600\r\n", run)) return {-1, -1};
        if (!focus_window(display, run.window)) return {-1, -1};
        // Settled into its wait, so that the figure is the key's road and not start-up.
        std::this_thread::sleep_for(300ms);
        const auto pressed = Clock::now();
        keys.run("AC01");
        const bool ended = wait_until_ended(run.program->pid(), 5s);
        const auto end = Clock::now();
        if (!ended || run.program->wait_for_exit(1s) != 0) return {-1, -1};
        latencies.push_back(std::chrono::duration<double, std::milli>(end - pressed).count());
    }
    std::sort(latencies.begin(), latencies.end());
    return {latencies[latencies.size() / 2], latencies.back()};
}

// From the close of a rewrite to the new count on the window, in ms, over samples
// accesses at an interval of 1: median and worst.
std::pair<double, double> count_to_picture(const Subject& orvane, Display* display, const std::string& display_name,
                                           int samples) {
    Running run;
    if (!start(orvane, display, display_name, "1\r\n", run)) return {-1, -1};
    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, run.drive->path().c_str(), IN_CLOSE_WRITE);
    std::vector<double> latencies;
    // Row 5, where the count stands: columns 2 to 13.
    const auto count_pixels = [&] { return window_pixels(display, run.window, 8, 32, 96, 8); };
    while (static_cast<int>(latencies.size()) < samples) {
        const auto before = count_pixels();
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 5000) != 1) break;
        const auto closed = Clock::now();
        alignas(inotify_event) char buffer[4096];
        if (read(watch, buffer, sizeof buffer) <= 0) break;
        // Looked at without a pause: each look is one round trip to the server.
        bool changed = false;
        while (!changed && Clock::now() - closed < 2s) changed = count_pixels() != before;
        if (!changed) break;
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - closed).count());
    }
    close(watch);
    stop(display, run);
    if (latencies.empty()) return {-1, -1};
    std::sort(latencies.begin(), latencies.end());
    return {latencies[latencies.size() / 2], latencies.back()};
}

// Total CPU, % of one core, of copies of the subject over seconds, all started and
// waiting; -1 on a failure.
double copies_cpu(const Subject& subject, Display* display, const std::string& display_name, int copies,
                  double seconds) {
    std::vector<Running> runs(static_cast<std::size_t>(copies));
    for (Running& run : runs)
        if (!start(subject, display, display_name, "3600\r\n", run)) return -1;
    std::this_thread::sleep_for(1s);
    const auto total = [&] {
        long long ns = 0;
        for (Running& run : runs)
            for (const auto& [tid, task] : sample_tasks(run.program->pid())) ns += task.cpu_ns;
        return ns;
    };
    const long long before = total();
    const auto start_time = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long long after = total();
    const double wall = std::chrono::duration<double>(Clock::now() - start_time).count();
    for (Running& run : runs) stop(display, run);
    return 100.0 * static_cast<double>(after - before) / 1e9 / wall;
}

std::string figure(double value, const char* format) {
    if (value < 0) return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void row(const std::string& what, const std::string& orvane, const std::string& minimal) {
    std::printf("%-44s %16s %16s\n", what.c_str(), orvane.c_str(), minimal.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const double idle = option(argc, argv, "idle", "ORVANE_BENCH_IDLE_SECONDS", 60);
    const double copies_seconds = option(argc, argv, "copies", nullptr, 20);
    const int runs = static_cast<int>(option(argc, argv, "runs", nullptr, 10));
    XServer server(1024, 768);
    if (!server.ok()) {
        std::fprintf(stderr, "idle_bench: %s\n", server.error().c_str());
        return 1;
    }
    Display* display = server.display();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");  // keep off the bus of whoever runs this
    const Subject subjects[] = {{"Orvane", {ORVANE_BINARY}, true}, {"minimal Xlib window", {MINIMAL_WINDOW}, false}};
    TempFolder scratch;

    // Both at once, idle: an hour between accesses.
    Running idle_runs[2];
    for (int i = 0; i < 2; ++i) {
        if (!start(subjects[i], display, server.display_name(), "3600\r\n", idle_runs[i])) {
            std::fprintf(stderr, "idle_bench: %s did not show its window\n", subjects[i].name);
            return 1;
        }
    }
    std::this_thread::sleep_for(1s);
    std::map<std::string, TaskSample> before[2];
    for (int i = 0; i < 2; ++i) before[i] = sample_tasks(idle_runs[i].program->pid());
    const auto idle_start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(idle));
    std::map<std::string, TaskSample> after[2];
    for (int i = 0; i < 2; ++i) after[i] = sample_tasks(idle_runs[i].program->pid());
    const double wall = std::chrono::duration<double>(Clock::now() - idle_start).count();
    IdleFigures figures[2];
    Memory memory[2];
    double calls[2];
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = idle_runs[i].program->pid();
        figures[i] = idle_figures(pid, before[i], after[i], wall);
        memory[i] = memory_of(pid);
    }
    // After the CPU figures: an attached strace costs its subject time of its own.
    const double trace_seconds = std::min(10.0, idle);
    for (int i = 0; i < 2; ++i)
        calls[i] = system_calls_per_second(idle_runs[i].program->pid(), trace_seconds, scratch.path());
    for (Running& run : idle_runs) stop(display, run);

    const std::pair<double, double> key[2] = {key_to_exit(subjects[0], display, server.display_name(), runs),
                                              key_to_exit(subjects[1], display, server.display_name(), runs)};
    const auto count = count_to_picture(subjects[0], display, server.display_name(), runs);
    const double copies[2] = {copies_cpu(subjects[0], display, server.display_name(), 10, copies_seconds),
                              copies_cpu(subjects[1], display, server.display_name(), 10, copies_seconds)};

    row("", subjects[0].name, subjects[1].name);
    row("idle CPU over " + figure(wall, "%.0f") + " s, % of one core", figure(figures[0].whole_percent, "%.4f"),
        figure(figures[1].whole_percent, "%.4f"));
    const std::size_t threads = std::max(figures[0].threads.size(), figures[1].threads.size());
    for (std::size_t t = 0; t < threads; ++t) {
        const auto cell = [&](int i) {
            return t < figures[i].threads.size()
                       ? figures[i].threads[t].first + " " + figure(figures[i].threads[t].second, "%.4f")
                       : std::string("-");
        };
        row("  by thread", cell(0), cell(1));
    }
    row("wake-ups a second (context switches)", figure(figures[0].wakeups_per_second, "%.2f"),
        figure(figures[1].wakeups_per_second, "%.2f"));
    row("system calls a second (strace, " + figure(trace_seconds, "%.0f") + " s)", figure(calls[0], "%.2f"),
        figure(calls[1], "%.2f"));
    row("VmRSS, kB", figure(static_cast<double>(memory[0].rss_kib), "%.0f"),
        figure(static_cast<double>(memory[1].rss_kib), "%.0f"));
    row("PSS, kB", figure(static_cast<double>(memory[0].pss_kib), "%.0f"),
        figure(static_cast<double>(memory[1].pss_kib), "%.0f"));
    row("private memory, kB", figure(static_cast<double>(memory[0].private_kib), "%.0f"),
        figure(static_cast<double>(memory[1].private_kib), "%.0f"));
    // The clean part counts library pages that no other process maps at the moment,
    // so it changes with what else runs; the dirty part is the program's own.
    row("  of it dirty, kB", figure(static_cast<double>(memory[0].private_dirty_kib), "%.0f"),
        figure(static_cast<double>(memory[1].private_dirty_kib), "%.0f"));
    row("key press to exit, ms (median / worst of " + std::to_string(runs) + ")",
        figure(key[0].first, "%.2f") + " / " + figure(key[0].second, "%.2f"),
        figure(key[1].first, "%.2f") + " / " + figure(key[1].second, "%.2f"));
    row("changed count to picture, ms (median / worst)",
        figure(count.first, "%.2f") + " / " + figure(count.second, "%.2f"), "-");
    row("10 copies, total CPU over " + figure(copies_seconds, "%.0f") + " s, % of one core", figure(copies[0], "%.4f"),
        figure(copies[1], "%.4f"));
    return 0;
}
