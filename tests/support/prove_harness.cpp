// The shared side of the load, fault and stress tests; see prove_harness.h.
#include "tests/support/prove_harness.h"

#include "screen/glyph_table.h"
#include "tests/support/x_server.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

using namespace orvane::screen;

namespace prove {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& tag) {
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() /
                             ("orvane-prove-" + tag + "-" + std::to_string(getpid()) + "-" +
                              std::to_string(seed() % 1000000));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    std::fprintf(stderr, "prove: no scratch directory could be made\n");
    std::abort();
}

ScratchDir::~ScratchDir() {
    // A test may have mounted something below, or left it read-only.
    for (int i = 0; i < 4; ++i) {
        if (umount2((path_ / "drive").c_str(), MNT_DETACH) != 0) break;
    }
    std::error_code error;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_directory(error)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(path_, error);
}

void write_file(const fs::path& dir, const std::string& name, const std::string& text) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out << text;
}

// --- The program -----------------------------------------------------------------

std::string program_path() { return ORVANE_PROGRAM; }

Program::Program(const fs::path& dir, const std::string& display, const ProcessSetup& setup) : dir_(dir) {
    output_file_ = dir.parent_path() / (dir.filename().string() + ".output");
    const std::string program = program_path();
    std::vector<std::string> env = {"DISPLAY=" + display};
    env.insert(env.end(), setup.environment.begin(), setup.environment.end());
    for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    std::string tsan_options = std::getenv("TSAN_OPTIONS") != nullptr ? std::getenv("TSAN_OPTIONS") : "";
#if defined(__SANITIZE_THREAD__)
    // The program is built as this test is: under ThreadSanitizer, with the known
    // reports inside libX11 and libXau suppressed (see the file). ThreadSanitizer
    // also waits a second at exit while other threads still run; a silent peer leaves
    // one blocked on purpose, and that second would count in every end timed here.
    tsan_options = "suppressions=" PROVE_TSAN_SUPPRESSIONS " atexit_sleep_ms=0 " + tsan_options;
#endif
    if (!tsan_options.empty()) env.push_back("TSAN_OPTIONS=" + tsan_options);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const std::string output_name = output_file_.string();
    // Only async-signal-safe calls in the child: the test process has threads.
    pid_ = fork();
    if (pid_ == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(output_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(setup.error_pipe >= 0 ? setup.error_pipe : out, 2);
        if (setup.standard_descriptors_closed) {
            close(0);
            close(1);
            close(2);
        }
        // As a launcher or a shell hands it over: signals at their defaults, whatever
        // this test process ignores (SIGPIPE, for one).
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        for (const int number : {SIGPIPE, SIGXFSZ}) sigaction(number, &default_action, nullptr);
        if (setup.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(setup.file_size_limit), static_cast<rlim_t>(setup.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
}

Program::~Program() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code error;
    fs::remove(output_file_, error);
}

bool Program::running() { return pid_ > 0 && !wait_exit(0ms); }

std::optional<int> Program::wait_exit(std::chrono::milliseconds limit) {
    if (status_) return status_;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
            else if (WIFSIGNALED(status)) status_ = 128 + WTERMSIG(status);
            else continue;  // a stop or a continue: still running
            return status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

void Program::signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
}

void Program::stop() {
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGSTOP);
    int status = 0;
    if (waitpid(pid_, &status, WUNTRACED) == pid_ && !WIFSTOPPED(status)) {
        if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) status_ = 128 + WTERMSIG(status);
    }
}

void Program::resume() {
    if (pid_ > 0 && !status_) ::kill(pid_, SIGCONT);
}

std::string Program::output() const {
    std::ifstream in(output_file_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string sanitizer_reports(const std::string& output) {
    std::string found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("Sanitizer") != std::string::npos || line.find("runtime error") != std::string::npos)
            found += line + "\n";
    }
    return found;
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

int open_descriptors(pid_t pid) {
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

// --- Observer ------------------------------------------------------------------

namespace {

int ignore_x_error(Display*, XErrorEvent*) { return 0; }
// A server that a test kills must not take the test process with it.
void ignore_io_error_exit(Display*, void*) {}

std::optional<unsigned long> window_pid(Display* display, Window window, Atom pid_atom) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) != Success)
        return std::nullopt;
    std::optional<unsigned long> pid;
    if (data != nullptr && type == XA_CARDINAL && format == 32 && items == 1)
        pid = *reinterpret_cast<unsigned long*>(data);
    if (data != nullptr) XFree(data);
    return pid;
}

Window search(Display* display, Window under, Atom pid_atom, pid_t pid) {
    if (window_pid(display, under, pid_atom) == static_cast<unsigned long>(pid)) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, under, &attributes) && attributes.map_state == IsViewable)
            return under;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) found = search(display, children[i], pid_atom, pid);
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

Observer::Observer(const std::string& display, bool install_error_handler) {
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) return;
    XSetIOErrorExitHandler(display_, ignore_io_error_exit, nullptr);
    if (install_error_handler) XSetErrorHandler(ignore_x_error);
}

Observer::~Observer() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

Window Observer::find_window(pid_t pid, std::chrono::milliseconds limit) {
    const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
    const auto deadline = Clock::now() + limit;
    do {
        if (Window found = search(display_, DefaultRootWindow(display_), pid_atom, pid)) return found;
        std::this_thread::sleep_for(10ms);
    } while (Clock::now() < deadline);
    return 0;
}

std::string Observer::read_row(Window window, int row) {
    constexpr int columns = 40;
    XImage* image = XGetImage(display_, window, 0, (row - 1) * glyph_size, columns * glyph_size, glyph_size,
                              AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::string text;
    for (int column = 0; column < columns; ++column) {
        Glyph seen{};
        unsigned long colour = 0;
        bool one_colour = true;
        for (int y = 0; y < glyph_size; ++y) {
            for (int x = 0; x < glyph_size; ++x) {
                const unsigned long pixel = XGetPixel(image, column * glyph_size + x, y) & 0xFFFFFFul;
                if (pixel == 0) continue;
                if (colour != 0 && pixel != colour) one_colour = false;
                colour = pixel;
                seen[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(seen[static_cast<std::size_t>(y)] | (1u << x));
            }
        }
        char decoded = '?';
        for (int code = 32; one_colour && code <= 126; ++code) {
            if (glyph_for(static_cast<std::uint8_t>(code)) == seen) {
                decoded = static_cast<char>(code);
                break;
            }
        }
        text += decoded;
    }
    XDestroyImage(image);
    return text;
}

std::optional<long> Observer::read_count(Window window) {
    const std::string row = read_row(window, 5);
    if (row.size() < 2 || row[0] != ' ') return std::nullopt;
    std::size_t end = 1;
    if (row[end] == '-') ++end;
    while (end < row.size() && row[end] >= '0' && row[end] <= '9') ++end;
    const std::string digits = row.substr(1, end - 1);
    if (digits.empty() || digits == "-" || row.compare(end, 7, " times.") != 0) return std::nullopt;
    return std::strtol(digits.c_str(), nullptr, 10);
}

int Observer::saver_state() {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    int state = -1;
    if (info != nullptr && XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info)) state = info->state;
    if (info != nullptr) XFree(info);
    return state;
}

void Observer::set_saver_timeout(int seconds) {
    XSetScreenSaver(display_, seconds, 0, DontPreferBlanking, AllowExposures);
    XResetScreenSaver(display_);
    XSync(display_, False);
}

void Observer::kill_client(Window window) {
    XKillClient(display_, window);
    XSync(display_, False);
}

void Observer::focus(Window window) {
    XRaiseWindow(display_, window);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
}

void Observer::tap_key(unsigned long keysym) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
}

// --- Rewrites --------------------------------------------------------------------

RewriteCounter::RewriteCounter(const fs::path& dir) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    thread_ = std::thread([this] {
        while (!done_) {
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, 20);
            pump();
        }
    });
}

RewriteCounter::~RewriteCounter() {
    done_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
}

void RewriteCounter::pump() {
    std::lock_guard<std::mutex> hold(mutex_);
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_Q_OVERFLOW) overflowed_ = true;
            if (event->len > 0) {
                for (const char* name : keep_awake_names) {
                    if (std::strcmp(event->name, name) == 0) ++total_;
                }
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

long RewriteCounter::total() {
    std::lock_guard<std::mutex> hold(mutex_);
    return total_;
}

long RewriteCounter::sync() {
    pump();
    return total();
}

bool RewriteCounter::wait_for(long count, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (total() < count) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// --- Files -------------------------------------------------------------------------

FileView read_keep_awake_file(const fs::path& file) {
    FileView view;
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            view.exists = true;
            view.fault = "can not be opened for reading: " + std::string(std::strerror(errno));
        }
        return view;
    }
    view.exists = true;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        view.fault = "is not a regular file";
        close(fd);
        return view;
    }
    static thread_local std::vector<unsigned char> buffer(whole_file_size + 4096);
    std::size_t size = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer.data() + size, buffer.size() - size);
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
        if (size == buffer.size()) break;
    }
    close(fd);
    view.size = size;
    if (size > whole_file_size) {
        view.fault = "holds more than 65,538 bytes";
        return view;
    }
    const std::size_t letters = std::min<std::size_t>(size, 65'536);
    for (std::size_t i = 0; i < letters; ++i) {
        if (buffer[i] < 66 || buffer[i] > 91) {
            view.fault = "byte " + std::to_string(buffer[i]) + " at offset " + std::to_string(i);
            return view;
        }
    }
    if (size > 65'536 && buffer[65'536] != 13) view.fault = "no carriage return at offset 65,536";
    else if (size == whole_file_size && buffer[65'537] != 10) view.fault = "no line feed at offset 65,537";
    return view;
}

FileWatcher::FileWatcher(const fs::path& dir, RewriteCounter* progress)
    : dir_(dir), progress_(progress), thread_([this] { run(); }) {}

FileWatcher::~FileWatcher() { finish(); }

void FileWatcher::finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
}

void FileWatcher::program_stopped() {
    stopped_ = true;
    ++stop_epoch_;
}

void FileWatcher::program_resumed() {
    ++stop_epoch_;
    stopped_ = false;
}

std::vector<std::string> FileWatcher::faults() {
    std::lock_guard<std::mutex> hold(mutex_);
    return faults_;
}

void FileWatcher::run() {
    const auto record = [this](const std::string& fault) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (faults_.size() < 20) faults_.push_back(fault);
    };
    while (!done_) {
        for (const char* name : keep_awake_names) {
            const fs::path file = dir_ / name;
            const FileView view = read_keep_awake_file(file);
            ++reads_;
            if (!view.exists) continue;
            if (!view.fault.empty()) record(std::string(name) + ": " + view.fault);
            if (view.size == whole_file_size || progress_ == nullptr || stopped_) continue;
            ++short_reads_;
            // Short: allowed while a rewrite is under way, which then changes the file
            // (eight buffered writes of 8,192 bytes, then the line end) before the
            // program completes any other rewrite.
            const long epoch = stop_epoch_;
            const long rewrites_before = progress_->sync();
            struct stat before {};
            if (stat(file.c_str(), &before) != 0 || static_cast<std::size_t>(before.st_size) != view.size) continue;
            const auto deadline = Clock::now() + 2s;
            while (progress_->sync() <= rewrites_before + 1 && Clock::now() < deadline && !done_)
                std::this_thread::sleep_for(2ms);
            struct stat after {};
            if (stat(file.c_str(), &after) != 0) continue;
            const bool unchanged = after.st_ino == before.st_ino && after.st_size == before.st_size &&
                                   after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                                   after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
            if (unchanged && progress_->sync() > rewrites_before + 1 && !stopped_ && epoch == stop_epoch_)
                record(std::string(name) + ": left at " + std::to_string(view.size) + " bytes while the program went on");
        }
        std::this_thread::sleep_for(1ms);
    }
}

CountSample sample_counts(Program& program, RewriteCounter& counter, Observer& observer, Window window,
                          FileWatcher* watcher) {
    CountSample sample;
    const fs::path& dir = program.dir();
    for (int attempt = 1; attempt <= 60; ++attempt) {
        if (watcher != nullptr) watcher->program_stopped();
        program.stop();
        sample = CountSample{};
        sample.attempts = attempt;
        sample.rewrites = counter.sync();
        sample.shown = observer.read_count(window).value_or(-1);
        if (sample.shown == -1 && observer.read_row(window, 5) == std::string(40, ' ')) sample.shown = 0;
        for (const char* name : keep_awake_names) {
            const FileView view = read_keep_awake_file(dir / name);
            if (!view.exists) continue;
            ++sample.files_present;
            if (!view.fault.empty()) sample.fault = std::string(name) + ": " + view.fault;
            if (view.size == whole_file_size) ++sample.files_whole;
        }
        program.resume();
        if (watcher != nullptr) watcher->program_resumed();
        if (sample.shown != sample.rewrites - 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt % 7));
    }
    return sample;
}

std::string mount_tmpfs(const fs::path& dir, int size_kib) {
    if (geteuid() != 0) return "mounting a small tmpfs needs root";
    std::error_code error;
    fs::create_directories(dir, error);
    const std::string options = "size=" + std::to_string(size_kib) + "k,mode=0755";
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return std::string("mount of a tmpfs refused: ") + std::strerror(errno);
    return {};
}

std::string remount(const fs::path& dir, bool read_only) {
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (read_only ? static_cast<unsigned long>(MS_RDONLY) : 0ul);
    // A file open for writing makes a read-only remount busy: the program has one
    // open for a millisecond or two of every access.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (mount(nullptr, dir.c_str(), nullptr, flags, nullptr) == 0) return {};
        if (errno != EBUSY) break;
        std::this_thread::sleep_for(1ms);
    }
    return std::string("remount refused: ") + std::strerror(errno);
}

ProgramRun::ProgramRun(const std::vector<std::string>& server_arguments)
    : server(std::make_unique<x_fixture::XServer>(1024, 768, server_arguments)) {}

ProgramRun::~ProgramRun() {
    // The program goes before the server it is a client of.
    program.reset();
    observer.reset();
}

std::string ProgramRun::start(const fs::path& drive, long rewrites, const ProcessSetup& setup) {
    if (!server->ok()) return server->error();
    observer = std::make_unique<Observer>(server->display_name());
    if (!observer->ok()) return "no connection to Xvfb";
    counter = std::make_unique<RewriteCounter>(drive);
    program = std::make_unique<Program>(drive, server->display_name(), setup);
    const auto deadline = Clock::now() + 30s;
    while (window == 0 && Clock::now() < deadline && program->running())
        window = observer->find_window(program->pid(), 100ms);
    if (window == 0) return "no window appeared; output:\n" + program->output();
    observer->set_saver_timeout(1);
    while (counter->total() < rewrites && Clock::now() < deadline && program->running())
        std::this_thread::sleep_for(5ms);
    if (counter->total() < rewrites)
        return "only " + std::to_string(counter->total()) + " rewrites; output:\n" + program->output();
    return {};
}

std::optional<long> ProgramRun::shown_count(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    do {
        if (auto count = observer->read_count(window)) return count;
        std::this_thread::sleep_for(5ms);
    } while (Clock::now() < deadline);
    return std::nullopt;
}

bool ProgramRun::count_rises(long by, std::chrono::milliseconds limit) {
    const auto first = shown_count();
    if (!first) return false;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        const auto now = observer->read_count(window);
        if (now && *now >= *first + by) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool ProgramRun::saver_blanks_within(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    do {
        if (observer->saver_state() == saver_on) return true;
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    return false;
}

std::size_t ProgramRun::output_lines() const {
    const std::string text = program->output();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace prove
