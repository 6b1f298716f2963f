// What Orvane costs while it waits, beside what a user might run instead and the
// least an Xlib window can be, all measured in one run and printed as one table
// with a column per subject, then the goals computed from that run:
//   - Orvane with an interval of 30 s, and of 3600 s (nothing but the window at work),
//     on X11 (the benchmark's Xvfb) and on Wayland (natively, under a headless sway
//     of the benchmark's own, no XWayland; its columns say n/a where sway can not
//     run);
//   - the shell loop sh -c 'while :; do dd ... conv=fdatasync ...; sleep 30; done',
//     a plain process in a folder of its own;
//   - bench/minimal_window.cpp: maps a 320 by 64 window and blocks.
// Rows:
//   - idle CPU over the idle period, of the whole process tree (process_tree.h says
//     how), and for the windows by thread;
//   - wake-ups a second (context switches of the whole tree);
//   - system calls a second (strace -f of the whole tree, over one interval of 30 s,
//     after the CPU period: an attached strace costs its subject time of its own);
//   - accesses in the idle period and CPU per access (from the rewrites inotify sees);
//   - exec to first picture (the fork to the banner on the window; for the minimal
//     window, to its black background, the whole of what it shows, read at the same
//     place; not on Wayland, where nothing reads a window's pixels that quickly);
//   - key press to exit (XTEST key, flushed, to the end of the process; on Wayland
//     a key of a virtual keyboard on sway's seat, taken by sway);
//   - VmRSS, PSS and private memory, with its dirty part (smaps_rollup, summed over
//     the tree);
//   - Orvane only: a changed count to the picture (interval 1; on Wayland to sway's
//     taking the commit, as a second sway's protocol trace stamps it), accesses a
//     second at interval -1 (an access on every pass), and the total CPU of ten
//     copies (beside ten minimal windows).
// Every subject runs with LANG and LC_ALL at C.UTF-8, a UTF-8 locale as on most
// desktops (where Xlib's input method loads its compose table, which shows in
// Orvane's memory), in a folder of its own under /var/tmp, which is on a real disk
// where /tmp may be memory, on one Xvfb (or sway) of the benchmark's own, with a
// session bus of its own on which a stand-in for the desktop's screen saver takes
// Orvane's inhibit, as a desktop's would.
// The idle periods of the six subjects run at once: each is a process tree of its
// own, and the X server's or compositor's work for them is counted in none of them.
// Usage: idle_bench [--idle=SECONDS] [--copies=SECONDS] [--runs=N]
//        (defaults 60, 20 and 20; ORVANE_BENCH_IDLE_SECONDS also sets the first)
#include "bench/process_tree.h"
#include "tests/support/child_process.h"
#include "tests/support/file_watching.h"
#include "tests/support/key_driver.h"
#include "tests/support/process_inspection.h"
#include "tests/support/session_bus.h"
#include "tests/support/sway_tree.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wayland_compositor.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/utsname.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace orvane::test;
using namespace orvane::bench;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::uint32_t banner_p = 0xF39B6D;  // "P" of the banner, row 2, column 2
constexpr std::uint32_t black = 0x000000;
// The interval of the shell loop and of the first Orvane column.
constexpr auto loop_interval = 30s;
constexpr const char* loop_script =
    "while :; do dd if=/dev/urandom of=f bs=64k count=1 conv=fdatasync 2>/dev/null; sleep 30; done";
constexpr double every_pass_seconds = 5;  // how long the rate at interval -1 is counted
constexpr int copies = 10;
const EnvChanges utf8_locale = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};

double option(int argc, char** argv, const char* name, const char* env, double fallback) {
    const char* text = env != nullptr ? std::getenv(env) : nullptr;
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) text = argv[i] + prefix.size();
    const double value = text != nullptr ? std::strtod(text, nullptr) : fallback;
    return value > 0 ? value : fallback;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The machine the figures come from: CPU model, logical CPUs online, kernel.
std::string machine() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string model = "unknown CPU";
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) != 0) continue;
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) model = line.substr(line.find_first_not_of(" \t", colon + 1));
        break;
    }
    utsname system{};
    uname(&system);
    // What else the machine is doing moves every figure: the load average says how much.
    std::string load;
    std::ifstream("/proc/loadavg") >> load;
    return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores (logical CPUs online), " +
           system.sysname + " " + system.release + "; load average " + (load.empty() ? "unknown" : load);
}

// A folder of its own under /var/tmp, removed with what is in it when it goes.
class DiskFolder {
public:
    DiskFolder() {
        std::string path = "/var/tmp/orvane-bench-XXXXXX";
        if (mkdtemp(path.data()) != nullptr) path_ = path;
    }
    ~DiskFolder() {
        std::error_code error;
        if (!path_.empty()) fs::remove_all(path_, error);
    }
    DiskFolder(const DiskFolder&) = delete;
    DiskFolder& operator=(const DiskFolder&) = delete;
    bool ok() const { return !path_.empty(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The completed rewrites of some files of a folder, as another program on the drive
// sees them: a close after writing, or a rename onto the name. Read when asked, so
// that the benchmark keeps no thread of its own awake beside the subjects. The
// opens are watched too, and not counted: the kernel merges an event into the last
// one still unread when the two are alike, and the shell loop's dd rewrites the same
// file each time.
class RewriteWatch {
public:
    RewriteWatch(const fs::path& folder, std::vector<std::string> names) : names_(std::move(names)) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~RewriteWatch() {
        if (fd_ >= 0) close(fd_);
    }
    RewriteWatch(const RewriteWatch&) = delete;
    RewriteWatch& operator=(const RewriteWatch&) = delete;

    // The rewrites so far, with every event queued by now.
    long count() {
        take();
        return total_;
    }
    // Waits until the count reaches total; false on a time-out.
    bool wait_for(long total, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (count() < total) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms) return false;
            pollfd ready{fd_, POLLIN, 0};
            poll(&ready, 1, static_cast<int>(left.count()) + 1);
        }
        return true;
    }
    bool wait_next(std::chrono::milliseconds limit) { return wait_for(count() + 1, limit); }

private:
    void take() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0) return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 && event->len > 0 &&
                    std::find(names_.begin(), names_.end(), event->name) != names_.end())
                    ++total_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    int fd_ = -1;
    std::vector<std::string> names_;
    long total_ = 0;
};

// One column of the comparison: Orvane on X11 or on Wayland, the minimal window,
// the shell loop.
enum class Kind { orvane, orvane_wayland, window, loop };
struct Subject {
    std::string name;
    std::vector<std::string> argv;
    Kind kind;
    std::string settings;                   // Orvane.ini, written when not empty
    std::vector<std::string> access_files;  // what each access rewrites
    bool has_window() const { return kind != Kind::loop; }
};

// A started subject, with its window on screen (and, for Orvane, its banner), or
// for the loop its first rewrite made.
struct Running {
    std::unique_ptr<DiskFolder> drive;
    std::unique_ptr<RewriteWatch> rewrites;
    std::unique_ptr<ChildProcess> program;
    Window window = 0;
    double first_picture_ms = -1;  // from the fork to the first picture on the window
    Running() = default;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    Running(Running&&) = default;
    ~Running() {
        // Each subject leads a process group of its own: the loop's dd or sleep goes too.
        if (program && program->pid() > 0) kill(-program->pid(), SIGKILL);
    }
};

// Set once the benchmark's own connection to its X server breaks (a server that
// died, or another that took over its display): every look after that would fail,
// so the waits give up and the run ends.
std::atomic<bool> x_connection_lost{false};
void note_lost_connection(Display*, void*) { x_connection_lost = true; }

// Looks every 0.2 ms: a figure is late by at most that and a round trip to the server.
template <typename Done>
bool look_until(Done done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline || x_connection_lost) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// Whether the 8 by 8 cell at row 2, column 2 shows colour: Orvane's banner begins
// there; the minimal window's black background is all it ever shows.
bool cell_shows(Display* display, Window window, std::uint32_t colour) {
    for (const std::uint32_t pixel : window_pixels(display, window, 8, 8, 8, 8))
        if (pixel == colour) return true;
    return false;
}

// The benchmark's headless sway, where Orvane's Wayland columns run; nullptr where
// it did not start.
WaylandCompositor* wayland_desktop = nullptr;

// Waits for the view of pid in sway's tree to hold.
template <typename Holds>
bool view_holds(WaylandCompositor& sway, pid_t pid, Holds holds, std::chrono::milliseconds limit) {
    const std::optional<SwayView> view = wait_for_view(sway, {.app_id = "", .pid = pid}, holds, limit);
    return view && holds(*view);
}

// A Wayland subject runs under sway (the benchmark's, or another given), with no X
// display to fall back on. Its window counts as started once sway shows it; its
// first picture is not timed (sway's tree tells no pixels).
bool start(const Subject& subject, const XServer& server, Running& run, WaylandCompositor* sway = nullptr) {
    const bool wayland = subject.kind == Kind::orvane_wayland;
    if (sway == nullptr) sway = wayland_desktop;
    if (wayland && sway == nullptr) return false;
    run.drive = std::make_unique<DiskFolder>();
    if (!run.drive->ok()) return false;
    if (!subject.settings.empty()) write_file(run.drive->path() / "Orvane.ini", subject.settings);
    run.rewrites = std::make_unique<RewriteWatch>(run.drive->path(), subject.access_files);
    run.program = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.cwd = run.drive->path();
    options.environment = utf8_locale;
    if (wayland) {
        for (const auto& [name, value] : sway->client_environment()) options.environment[name] = value;
        options.environment["ORVANE_WINDOW_SYSTEM"] = "wayland";
    } else {
        options.display = server.display_name();
    }
    options.own_process_group = true;
    const auto launched = Clock::now();
    if (!run.program->start(subject.argv, options)) return false;
    if (!subject.has_window()) return run.rewrites->wait_for(1, 20s);
    if (wayland)
        return view_holds(
            *sway, run.program->pid(), [](const SwayView& v) { return v.visible; }, 20s);
    Display* display = server.display();
    const pid_t pid = run.program->pid();
    const std::uint32_t first_picture = subject.kind == Kind::orvane ? banner_p : black;
    const bool shown = look_until(
        [&] {
            if (run.window == 0) run.window = find_window(display, pid);
            return run.window != 0 && viewable(display, run.window) && cell_shows(display, run.window, first_picture);
        },
        20s);
    if (shown) run.first_picture_ms = ms_since(launched);
    return shown;
}

bool stop(const Subject& subject, Display* display, Running& run) {
    if (subject.kind == Kind::orvane_wayland) {
        run.program->signal(SIGTERM);
        return run.program->wait_for_exit(5s) == 0;
    }
    if (subject.has_window()) {
        send_close_request(display, run.window);
        return run.program->wait_for_exit(5s) == 0;
    }
    kill(-run.program->pid(), SIGKILL);
    return run.program->wait_for_exit(5s) == 128 + SIGKILL;
}

// Median and worst of some figures; -1 for none.
struct Spread {
    double median = -1;
    double worst = -1;
};

Spread spread(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

// What the CPU period tells of one subject.
struct IdleFigures {
    double cpu_ms = -1;
    double percent = -1;  // of one core
    double wakeups_per_second = -1;
    long accesses = -1;                                   // in the period; -1 where none are made
    std::vector<std::pair<std::string, double>> threads;  // label, % of one core
};

IdleFigures idle_figures(const Subject& subject, const TreeUse& use, double seconds, long accesses) {
    IdleFigures figures;
    // A shell loop's one thread says nothing that its whole does not.
    if (subject.has_window())
        for (const auto& [label, ns] : use.threads)
            figures.threads.emplace_back(label, 100.0 * static_cast<double>(ns) / 1e9 / seconds);
    figures.cpu_ms = static_cast<double>(use.cpu_ns) / 1e6;
    figures.percent = 100.0 * static_cast<double>(use.cpu_ns) / 1e9 / seconds;
    figures.wakeups_per_second = static_cast<double>(use.switches) / seconds;
    figures.accesses = subject.access_files.empty() ? -1 : accesses;
    return figures;
}

// The system calls of a process tree, counted by strace -f from its making (the
// processes living then, and what they start) until calls_per_second.
class SyscallCount {
public:
    SyscallCount(pid_t root, const fs::path& summary) : summary_(summary) {
        std::vector<std::string> argv = {"strace", "-f", "-c", "-q", "-o", summary.string()};
        for (const pid_t pid : process_tree(root)) {
            argv.push_back("-p");
            argv.push_back(std::to_string(pid));
        }
        started_ = tracer_.start(argv);
        since_ = Clock::now();
    }
    // A second, -1 when strace could not attach.
    double calls_per_second() {
        if (!started_) return -1;
        const double seconds = seconds_since(since_);
        kill(tracer_.pid(), SIGINT);
        tracer_.wait_for_exit(5s);
        // The summary's last line: "100.00  <seconds>  <usecs/call>  <calls>  [errors]
        // total"; a tree that made no call at all gets an empty summary.
        if (!fs::exists(summary_)) return -1;
        std::istringstream lines(read_file(summary_));
        long long calls = 0;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::vector<std::string> fields;
            for (std::string word; words >> word;) fields.push_back(word);
            if (fields.size() >= 5 && fields.back() == "total") calls = std::atoll(fields[3].c_str());
        }
        return static_cast<double>(calls) / seconds;
    }

private:
    fs::path summary_;
    ChildProcess tracer_;
    bool started_ = false;
    Clock::time_point since_;
};

// Exec to first picture and key press to exit, in ms, of a windowed subject's runs.
struct StartAndEnd {
    std::vector<double> pictures;
    std::vector<double> exits;
    Spread first_picture() const { return spread(pictures); }
    Spread key_to_exit() const { return spread(exits); }
};

// One run of a windowed subject: started, focused, settled, ended by a key. False
// when any step fails.
bool start_and_key_to_exit(const Subject& subject, const XServer& server, StartAndEnd& figures) {
    Display* display = server.display();
    KeyDriver keys(display);
    Running run;
    if (!start(subject, server, run)) return false;
    if (run.first_picture_ms >= 0) figures.pictures.push_back(run.first_picture_ms);
    const bool wayland = subject.kind == Kind::orvane_wayland;
    // sway gives a new window the focus; on X11 the benchmark gives it.
    const bool focused =
        wayland ? view_holds(
                      *wayland_desktop, run.program->pid(), [](const SwayView& v) { return v.focused; }, 5s)
                : focus_window(display, run.window);
    if (!focused) return false;
    // Settled into its wait, so that the figure is the key's road and not start-up.
    std::this_thread::sleep_for(300ms);
    const auto pressed = Clock::now();
    // The key through sway's seat keyboard (a virtual keyboard, back once sway
    // has taken it), or through XTEST, flushed.
    if (wayland ? !wayland_desktop->keyboard().run("AC01") : !keys.run("AC01")) return false;
    const bool ended = wait_until_ended(run.program->pid(), 5s);
    const double latency = ms_since(pressed);
    if (!ended || run.program->wait_for_exit(1s) != 0) return false;
    figures.exits.push_back(latency);
    return true;
}

// Accesses a second of Orvane at interval -1, counted from its rewrites after a
// second to settle; -1 on a failure.
double accesses_per_second(const Subject& every_pass, const XServer& server) {
    Running run;
    if (!start(every_pass, server, run)) return -1;
    std::this_thread::sleep_for(1s);
    const long before = run.rewrites->count();
    const auto since = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(every_pass_seconds));
    const long after = run.rewrites->count();
    const double seconds = seconds_since(since);
    stop(every_pass, server.display(), run);
    return static_cast<double>(after - before) / seconds;
}

// From the close of a rewrite to the new count on the window, in ms, over samples
// accesses at an interval of 1.
Spread count_to_picture(const Subject& every_second, const XServer& server, int samples) {
    Display* display = server.display();
    Running run;
    if (!start(every_second, server, run)) return {};
    std::vector<double> latencies;
    // Row 5, where the count stands: columns 2 to 13.
    const auto count_pixels = [&] { return window_pixels(display, run.window, 8, 32, 96, 8); };
    while (static_cast<int>(latencies.size()) < samples) {
        const auto before = count_pixels();
        if (!run.rewrites->wait_next(5s)) break;
        const auto closed = Clock::now();
        // Looked at without a pause: each look is one round trip to the server.
        bool changed = false;
        while (!changed && !x_connection_lost && Clock::now() - closed < 2s) changed = count_pixels() != before;
        if (!changed) break;
        latencies.push_back(ms_since(closed));
    }
    stop(every_second, display, run);
    return spread(latencies);
}

// The wall clock's microseconds mod 2^32, as libwayland stamps each line of its
// protocol trace.
std::uint32_t trace_clock_us() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1'000'000U +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000U);
}

// A traced compositor's log (WaylandCompositor::trace_protocol) read as it grows:
// the commits of surfaces whose damage since their last commit covers some rows of
// the buffer, with the time at which the compositor took each. Only Orvane makes
// surfaces on the benchmark's compositor.
class CommitTrace {
public:
    CommitTrace(const fs::path& log, int top, int bottom)
        : fd_(open(log.c_str(), O_RDONLY | O_CLOEXEC)), top_(top), bottom_(bottom) {}
    ~CommitTrace() {
        if (fd_ >= 0) close(fd_);
    }
    CommitTrace(const CommitTrace&) = delete;
    CommitTrace& operator=(const CommitTrace&) = delete;

    // Passes over what the log holds by now.
    void skip() {
        while (next(false)) {}
    }
    // The compositor's time (trace_clock_us) of the next such commit; nullopt when
    // none comes within limit.
    std::optional<std::uint32_t> wait_next(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (next(true)) return found_;
            std::this_thread::sleep_for(100us);
        }
        return std::nullopt;
    }

private:
    // Takes lines until a commit that covers the rows (when looking for one), or
    // until the log has no whole line more; true for a commit found.
    bool next(bool looking) {
        for (;;) {
            std::size_t end = unread_.find('\n');
            if (end == std::string::npos) {
                char buffer[16384];
                const ssize_t got = fd_ >= 0 ? read(fd_, buffer, sizeof buffer) : -1;
                if (got <= 0) return false;
                unread_.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            const std::string line = unread_.substr(0, end);
            unread_.erase(0, end + 1);
            if (take(line) && looking) return true;
        }
    }
    // A request line is "[   ms.us] wl_surface@N.commit()"; an event's has " -> ".
    bool take(const std::string& line) {
        unsigned ms = 0;
        unsigned us = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "[%u.%u] %n", &ms, &us, &used) != 2 || used == 0) return false;
        const std::string request = line.substr(static_cast<std::size_t>(used));
        if (request.rfind("wl_surface@", 0) != 0) return false;
        const std::size_t dot = request.find('.');
        if (dot == std::string::npos) return false;
        const std::string surface = request.substr(0, dot);
        const std::string call = request.substr(dot + 1);
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        if (std::sscanf(call.c_str(), "damage_buffer(%d, %d, %d, %d)", &x, &y, &width, &height) == 4 ||
            std::sscanf(call.c_str(), "damage(%d, %d, %d, %d)", &x, &y, &width, &height) == 4) {
            if (y<bottom_&& static_cast<long long>(y) + height> top_) covered_[surface] = true;
            return false;
        }
        if (call != "commit()") return false;
        const bool covered = covered_[surface];
        covered_[surface] = false;
        found_ = ms * 1000U + us;
        return covered;
    }
    int fd_;
    int top_;
    int bottom_;
    std::string unread_;
    std::map<std::string, bool> covered_;
    std::uint32_t found_ = 0;
};

// The same on Wayland, under a compositor that traces its protocol: from the close
// of a rewrite, as inotify tells the benchmark, to the compositor's taking the
// commit of the count's row, as its trace stamps it.
Spread count_to_commit(const Subject& every_second, const XServer& server, WaylandCompositor& traced, int samples) {
    Running run;
    if (!start(every_second, server, run, &traced)) return {};
    CommitTrace trace(traced.log_file(), 32, 40);
    std::vector<double> latencies;
    while (static_cast<int>(latencies.size()) < samples) {
        trace.skip();
        if (!run.rewrites->wait_next(5s)) break;
        const std::uint32_t closed = trace_clock_us();
        const std::optional<std::uint32_t> committed = trace.wait_next(2s);
        if (!committed) break;
        latencies.push_back(static_cast<double>(static_cast<std::int32_t>(*committed - closed)) / 1000.0);
    }
    stop(every_second, nullptr, run);
    return spread(latencies);
}

// Total CPU, % of one core, of ten copies of each subject over seconds, all of them
// started and waiting at once; -1 for a subject whose copies did not all start.
std::vector<double> copies_cpu(const std::vector<const Subject*>& subjects, const XServer& server, double seconds) {
    std::vector<std::vector<Running>> runs(subjects.size());
    std::vector<bool> started(subjects.size(), true);
    for (std::size_t s = 0; s < subjects.size(); ++s) {
        runs[s].resize(copies);
        for (Running& run : runs[s]) started[s] = started[s] && start(*subjects[s], server, run);
    }
    std::this_thread::sleep_for(1s);
    std::vector<std::vector<std::unique_ptr<TreeMeter>>> meters(subjects.size());
    for (std::size_t s = 0; s < subjects.size(); ++s)
        for (Running& run : runs[s])
            if (run.program->pid() > 0) meters[s].push_back(std::make_unique<TreeMeter>(run.program->pid()));
    const auto since = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = seconds_since(since);
    std::vector<double> totals;
    for (std::size_t s = 0; s < subjects.size(); ++s) {
        long long ns = 0;
        for (const auto& meter : meters[s]) ns += meter->read().cpu_ns;
        totals.push_back(started[s] ? 100.0 * static_cast<double>(ns) / 1e9 / wall : -1);
        for (Running& run : runs[s])
            if (run.window != 0) stop(*subjects[s], server.display(), run);
    }
    return totals;
}

std::string figure(double value, const char* format) {
    if (value < 0 || !std::isfinite(value)) return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string figures(const Spread& spread) {
    return spread.median < 0 ? "n/a" : figure(spread.median, "%.2f") + " / " + figure(spread.worst, "%.2f");
}

// Characters, not bytes: a dash is three bytes of UTF-8.
std::size_t width_of(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

const std::string dash = "–";  // where a row does not apply to the subject

void row(const std::string& what, const std::vector<std::string>& cells) {
    std::string line = what + std::string(54 - std::min<std::size_t>(54, width_of(what)), ' ');
    for (const std::string& cell : cells)
        line += std::string(17 - std::min<std::size_t>(16, width_of(cell)), ' ') + cell;
    std::puts(line.c_str());
}

void goal(const std::string& what, double measured, const char* format, const std::string& target, bool met) {
    const bool known = measured >= 0 && std::isfinite(measured);
    std::printf("%-58s %9s   %-20s %s\n", what.c_str(), figure(measured, format).c_str(), target.c_str(),
                !known ? "not measured"
                : met  ? "met"
                       : "not met");
}

void progress(const std::string& what) { std::fprintf(stderr, "idle_bench: %s\n", what.c_str()); }

// A program file just built stays in the page cache unwritten for a while, and
// until it is written back the kernel counts its mapped pages as the private dirty
// memory of the process that runs it: written back first, the memory rows count
// only what each process wrote itself.
void write_back(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const double idle = option(argc, argv, "idle", "ORVANE_BENCH_IDLE_SECONDS", 60);
    const double copies_seconds = option(argc, argv, "copies", nullptr, 20);
    const int runs = static_cast<int>(option(argc, argv, "runs", nullptr, 20));
    std::printf("machine: %s\n", machine().c_str());
    std::printf("every subject runs with LANG=C.UTF-8 and LC_ALL=C.UTF-8, in a folder of its own under /var/tmp\n");
    std::printf("the shell loop: sh -c '%s'\n", loop_script);
    std::fflush(stdout);
    XServer server(1024, 768);
    if (!server.ok()) {
        std::fprintf(stderr, "idle_bench: %s\n", server.error().c_str());
        return 1;
    }
    Display* display = server.display();
    XSetIOErrorExitHandler(display, note_lost_connection, nullptr);
    const auto broken = [] {
        if (x_connection_lost) std::fprintf(stderr, "idle_bench: the connection to the X server broke\n");
        return x_connection_lost.load();
    };
    write_back(ORVANE_BINARY);
    write_back(MINIMAL_WINDOW);
    // Off the bus of whoever runs this, on one of the benchmark's own.
    DiskFolder bus_folder;
    PrivateSessionBus bus;
    FakeService saver;
    if (bus_folder.ok() && bus.start(bus_folder.path().string()) &&
        saver.start(bus.address(), (bus_folder.path() / "saver.log").string(), "freedesktop")) {
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        std::printf("a session bus of the benchmark's own, where a stand-in screen saver takes the inhibits\n");
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::printf("no session bus (dbus-daemon did not start): no inhibit is made\n");
    }
    const std::vector<std::string> keep_awake(std::begin(keep_awake_names), std::end(keep_awake_names));
    const Subject orvane_30{"X11 30 s", {ORVANE_BINARY}, Kind::orvane, "30\r\n", keep_awake};
    const Subject orvane_3600{"X11 3600 s", {ORVANE_BINARY}, Kind::orvane, "3600\r\n", keep_awake};
    const Subject wayland_30{"Wayland 30 s", {ORVANE_BINARY}, Kind::orvane_wayland, "30\r\n", keep_awake};
    const Subject wayland_3600{"Wayland 3600 s", {ORVANE_BINARY}, Kind::orvane_wayland, "3600\r\n", keep_awake};
    const Subject loop{"shell loop", {"sh", "-c", loop_script}, Kind::loop, "", {"f"}};
    const Subject minimal{"minimal window", {MINIMAL_WINDOW}, Kind::window, "", {}};
    const std::vector<const Subject*> subjects = {&orvane_30,    &orvane_3600, &wayland_30,
                                                  &wayland_3600, &loop,        &minimal};
    constexpr std::size_t x11_first = 0;
    constexpr std::size_t wayland_first = 2;
    constexpr std::size_t wayland_hour = 3;
    constexpr std::size_t shell_column = 4;
    constexpr std::size_t minimal_column = 5;
    const std::size_t columns = subjects.size();
    DiskFolder scratch;

    // Orvane's Wayland columns: natively under a headless sway of the benchmark's own
    // (no XWayland), and a second one that traces its protocol for the count's
    // picture, kept apart so that its trace costs the other figures nothing.
    WaylandCompositor sway;
    std::string wayland_missing;
    if (sway.start_sway()) {
        wayland_desktop = &sway;
    } else {
        wayland_missing = sway.error().substr(0, sway.error().find('\n'));
        if (wayland_missing.size() > 120) wayland_missing = wayland_missing.substr(0, 120) + "...";
    }
    std::vector<bool> active(columns, true);
    for (std::size_t i = 0; i < columns; ++i) active[i] = subjects[i]->kind != Kind::orvane_wayland || wayland_desktop;
    std::printf(
        "X11: Orvane on the benchmark's Xvfb; Wayland: Orvane natively under the benchmark's headless sway "
        "(pixman renderer, no XWayland)%s\n",
        wayland_missing.empty() ? "" : (": n/a (" + wayland_missing + ")").c_str());
    std::fflush(stdout);

    // The idle periods at once. The interval-30 subjects access at about 30 s after
    // their start and every 30 s on; the period begins half an interval after the
    // start, so that their accesses fall inside it, far from its ends.
    progress("the idle period, " + figure(idle, "%.0f") + " s after " +
             figure(std::chrono::duration<double>(loop_interval / 2).count(), "%.0f") + " s to settle");
    std::vector<Running> idle_runs(columns);
    for (std::size_t i = 0; i < columns; ++i) {
        if (active[i] && !start(*subjects[i], server, idle_runs[i])) {
            std::fprintf(stderr, "idle_bench: %s did not start\n", subjects[i]->name.c_str());
            return 1;
        }
    }
    const auto started = Clock::now();
    if (broken()) return 1;
    std::this_thread::sleep_until(started + loop_interval / 2);
    std::vector<std::unique_ptr<TreeMeter>> meters(columns);
    std::vector<long> rewrites_before(columns);
    for (std::size_t i = 0; i < columns; ++i) {
        if (!active[i]) continue;
        rewrites_before[i] = idle_runs[i].rewrites->count();
        meters[i] = std::make_unique<TreeMeter>(idle_runs[i].program->pid());
    }
    const auto idle_start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(idle));
    std::vector<TreeUse> use(columns);
    for (std::size_t i = 0; i < columns; ++i)
        if (active[i]) use[i] = meters[i]->read();
    const double wall = seconds_since(idle_start);
    std::vector<IdleFigures> idle_figure(columns);
    std::vector<Memory> memory(columns);
    bool cpu_from_cgroups = true;
    bool switches_from_counters = true;
    for (std::size_t i = 0; i < columns; ++i) {
        if (!active[i]) continue;
        const long accesses = idle_runs[i].rewrites->count() - rewrites_before[i];
        idle_figure[i] = idle_figures(*subjects[i], use[i], wall, accesses);
        memory[i] = tree_memory(idle_runs[i].program->pid());
        cpu_from_cgroups = cpu_from_cgroups && meters[i]->cpu_from_cgroup();
        switches_from_counters = switches_from_counters && meters[i]->switches_from_counters();
        meters[i].reset();
    }

    // The system calls over one whole interval, again with its access in the middle.
    const auto since_start = Clock::now() - started - loop_interval / 2;
    const auto phase =
        loop_interval * static_cast<long>(std::ceil(since_start / std::chrono::duration<double>(loop_interval)));
    std::this_thread::sleep_until(started + loop_interval / 2 + phase);
    progress("system calls, " + figure(std::chrono::duration<double>(loop_interval).count(), "%.0f") + " s");
    std::vector<std::unique_ptr<SyscallCount>> traces(columns);
    for (std::size_t i = 0; i < columns; ++i)
        if (active[i])
            traces[i] = std::make_unique<SyscallCount>(idle_runs[i].program->pid(),
                                                       scratch.path() / ("strace." + std::to_string(i)));
    std::this_thread::sleep_for(loop_interval);
    std::vector<double> calls(columns, -1);
    for (std::size_t i = 0; i < columns; ++i)
        if (active[i]) calls[i] = traces[i]->calls_per_second();
    for (std::size_t i = 0; i < columns; ++i)
        if (active[i]) stop(*subjects[i], display, idle_runs[i]);
    if (broken()) return 1;

    progress("exec to first picture and key press to exit, " + std::to_string(runs) + " runs each");
    // The subjects' runs in turn, so that a change in the machine's load meets all
    // of them alike. A subject whose run fails is left out from then on.
    std::vector<StartAndEnd> start_and_end(columns);
    std::vector<bool> timing(columns);
    for (std::size_t i = 0; i < columns; ++i) timing[i] = active[i] && subjects[i]->has_window();
    for (int r = 0; r < runs; ++r)
        for (std::size_t i = 0; i < columns; ++i)
            if (timing[i] && !start_and_key_to_exit(*subjects[i], server, start_and_end[i])) {
                timing[i] = false;
                start_and_end[i] = {};
            }
    if (broken()) return 1;

    progress("accesses a second at interval -1, and a changed count to the picture at interval 1");
    Subject every_pass = orvane_30;
    every_pass.settings = "-1\r\n";
    const double rate = accesses_per_second(every_pass, server);
    Subject every_second = orvane_30;
    every_second.settings = "1\r\n";
    const Spread count = count_to_picture(every_second, server, runs);
    Spread wayland_count;
    std::string traced_missing = wayland_missing;
    if (wayland_desktop != nullptr) {
        WaylandCompositor traced;
        traced.trace_protocol();
        if (traced.start_sway()) {
            Subject wayland_every_second = wayland_30;
            wayland_every_second.settings = "1\r\n";
            wayland_count = count_to_commit(wayland_every_second, server, traced, runs);
        } else {
            traced_missing = traced.error().substr(0, traced.error().find('\n'));
        }
    }
    if (broken()) return 1;

    progress("ten copies of Orvane and of the minimal window, " + figure(copies_seconds, "%.0f") + " s");
    const std::vector<double> copies_total = copies_cpu({&orvane_3600, &minimal}, server, copies_seconds);
    if (broken()) return 1;

    std::printf(
        "CPU of each process tree, ended children included: %s\n",
        cpu_from_cgroups ? "its cgroup's account" : "/proc (no cgroup of its own), ended children at tick resolution");
    std::printf("wake-ups: %s\n\n", switches_from_counters
                                        ? "the tree's context switches, counted by the kernel (perf_event_open)"
                                        : "context switches from /proc (perf_event_open refused), "
                                          "ended children's not counted");
    const std::string not_run = "n/a";
    const auto each = [&](const auto& cell) {
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < columns; ++i) cells.push_back(active[i] ? cell(i) : not_run);
        return cells;
    };
    const auto kib = [](long long value) { return figure(static_cast<double>(value), "%.0f"); };
    std::vector<std::string> names;
    for (const Subject* subject : subjects) names.push_back(subject->name);
    row("", names);
    row("idle CPU over " + figure(wall, "%.0f") + " s, % of one core",
        each([&](std::size_t i) { return figure(idle_figure[i].percent, "%.4f"); }));
    std::size_t threads = 0;
    for (const IdleFigures& figures : idle_figure) threads = std::max(threads, figures.threads.size());
    for (std::size_t t = 0; t < threads; ++t) {
        row("  by thread", each([&](std::size_t i) {
                const auto& list = idle_figure[i].threads;
                if (t >= list.size()) return dash;
                const std::string label = list[t].first == "main thread" ? "main" : list[t].first;
                return label + " " + figure(list[t].second, "%.4f");
            }));
    }
    row("  CPU in the idle period, ms", each([&](std::size_t i) { return figure(idle_figure[i].cpu_ms, "%.3f"); }));
    row("wake-ups a second (context switches)",
        each([&](std::size_t i) { return figure(idle_figure[i].wakeups_per_second, "%.3f"); }));
    row("system calls a second (strace -f, " + figure(std::chrono::duration<double>(loop_interval).count(), "%.0f") +
            " s)",
        each([&](std::size_t i) { return figure(calls[i], "%.2f"); }));
    row("accesses in the idle period", each([&](std::size_t i) {
            return idle_figure[i].accesses < 0 ? dash : std::to_string(idle_figure[i].accesses);
        }));
    row("CPU per access, ms", each([&](std::size_t i) {
            return idle_figure[i].accesses > 0
                       ? figure(idle_figure[i].cpu_ms / static_cast<double>(idle_figure[i].accesses), "%.3f")
                       : dash;
        }));
    row("exec to first picture, ms (median / worst of " + std::to_string(runs) + ")", each([&](std::size_t i) {
            return subjects[i]->has_window() ? figures(start_and_end[i].first_picture()) : dash;
        }));
    row("key press to exit, ms (median / worst of " + std::to_string(runs) + ")", each([&](std::size_t i) {
            return subjects[i]->has_window() ? figures(start_and_end[i].key_to_exit()) : dash;
        }));
    row("VmRSS, kB", each([&](std::size_t i) { return kib(memory[i].rss_kib); }));
    row("PSS, kB", each([&](std::size_t i) { return kib(memory[i].pss_kib); }));
    row("private memory, kB", each([&](std::size_t i) { return kib(memory[i].private_kib); }));
    // The clean part counts library pages that no other process maps at the moment,
    // so it changes with what else runs; the dirty part is the program's own.
    row("  of it dirty, kB", each([&](std::size_t i) { return kib(memory[i].private_dirty_kib); }));
    // Orvane's own rows, at the interval each names: the first column of each window
    // system stands for it.
    row("accesses a second at interval -1",
        each([&](std::size_t i) { return i == x11_first ? figure(rate, "%.2f") : dash; }));
    row("changed count to picture at interval 1, ms (med. / worst)", each([&](std::size_t i) {
            if (i == x11_first) return figures(count);
            if (i == wayland_first) return traced_missing.empty() ? figures(wayland_count) : not_run;
            return dash;
        }));
    row("10 copies, total CPU over " + figure(copies_seconds, "%.0f") + " s, % of one core", each([&](std::size_t i) {
            if (subjects[i] == &orvane_3600) return figure(copies_total[0], "%.4f");
            if (subjects[i] == &minimal) return figure(copies_total[1], "%.4f");
            return dash;
        }));
    std::printf(
        "\nWayland: the first picture is not timed (sway's tree tells when the window shows, not its pixels);\n"
        "the key comes through a virtual keyboard on sway's seat; the changed count is timed to sway's\n"
        "taking the commit that damages the count's row, as a second sway's protocol trace stamps it\n"
        "(X11: to the count's pixels read back from the server)%s\n",
        traced_missing.empty() || !wayland_missing.empty() ? "" : (": n/a (" + traced_missing + ")").c_str());

    // The goals, from the figures above, Orvane at interval 30 against the others.
    const IdleFigures& orvane = idle_figure[x11_first];
    const IdleFigures& shell = idle_figure[shell_column];
    const auto ratio = [](double mine, double theirs) { return mine >= 0 && theirs > 0 ? mine / theirs : -1.0; };
    const double idle_ratio = ratio(orvane.percent, shell.percent);
    const double picture_ratio =
        ratio(start_and_end[x11_first].first_picture().median, start_and_end[minimal_column].first_picture().median);
    const double exit_ratio =
        ratio(start_and_end[x11_first].key_to_exit().median, start_and_end[minimal_column].key_to_exit().median);
    // 1 MB = 1,000,000 bytes; the kernel counts in KiB.
    const auto megabytes = [](const Memory& m) {
        return m.private_dirty_kib < 0 ? -1.0 : static_cast<double>(m.private_dirty_kib) * 1024.0 / 1e6;
    };
    const double dirty_mb = megabytes(memory[x11_first]);
    std::printf("\n%-58s %9s   %s\n", "goals, from this run (Orvane at interval 30; medians)", "measured", "goal");
    goal("idle CPU / the shell loop's", idle_ratio, "%.3f", "at most 0.5", idle_ratio <= 0.5);
    goal("accesses a second at interval -1", rate, "%.2f", "30 to 44", rate >= 30 && rate <= 44);
    goal("exec to first picture / the minimal window's", picture_ratio, "%.2f", "at most 3", picture_ratio <= 3);
    goal("key press to exit / the minimal window's", exit_ratio, "%.2f", "at most 1.5", exit_ratio <= 1.5);
    goal("private dirty memory in C.UTF-8, MB", dirty_mb, "%.3f", "at most 0.9", dirty_mb <= 0.9);
    // On Wayland: no worse than on X11 while it waits, and quick to answer.
    const double unknown = -1;
    const IdleFigures& on_wayland = idle_figure[wayland_first];
    const double wayland_idle_ratio = wayland_desktop ? ratio(on_wayland.percent, orvane.percent) : unknown;
    const double hour_wakeups = wayland_desktop ? idle_figure[wayland_hour].wakeups_per_second : unknown;
    const double wayland_exit = wayland_desktop ? start_and_end[wayland_first].key_to_exit().median : unknown;
    const double wayland_picture = wayland_count.median;
    const double wayland_dirty_mb = wayland_desktop ? megabytes(memory[wayland_first]) : unknown;
    goal("Wayland: idle CPU / X11's", wayland_idle_ratio, "%.3f", "at most 1", wayland_idle_ratio <= 1);
    goal("Wayland: wake-ups a second at interval 3600", hour_wakeups, "%.3f", "0", hour_wakeups == 0);
    goal("Wayland: key press to exit, ms", wayland_exit, "%.2f", "under 5", wayland_exit < 5);
    goal("Wayland: changed count to the compositor, ms", wayland_picture, "%.2f", "under 2", wayland_picture < 2);
    goal("Wayland: private dirty memory in C.UTF-8, MB", wayland_dirty_mb, "%.3f", "at most 0.9",
         wayland_dirty_mb <= 0.9);
    return 0;
}
