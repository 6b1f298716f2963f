#include "tests/support/program_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace orvane::test {

namespace fs = std::filesystem;

std::string program_path() { return ORVANE_PROGRAM; }

BuiltProgram::BuiltProgram(const fs::path& dir, const std::string& display, const ProcessSetup& setup) : dir_(dir) {
    Options options;
    options.cwd = dir;
    options.display = display;
    options.bare_environment = true;
    options.output_file = dir.parent_path() / (dir.filename().string() + ".output");
    options.error_pipe = setup.error_pipe;
    options.standard_descriptors_closed = setup.standard_descriptors_closed;
    options.file_size_limit = setup.file_size_limit;
    options.environment = setup.environment;
    // As a launcher or a shell hands it over: whatever this test process ignores
    // (SIGPIPE, for one), the program gets at the default.
    options.default_signals = true;
#if defined(__SANITIZE_THREAD__)
    // The program is built as this test is: under ThreadSanitizer, with the known
    // reports inside libX11 and libXau suppressed (see the file). ThreadSanitizer
    // also waits a second at exit while other threads still run; a silent peer leaves
    // one blocked on purpose, and that second would count in every end timed here.
    const char* tsan_options = std::getenv("TSAN_OPTIONS");
    options.environment["TSAN_OPTIONS"] = "suppressions=" PROVE_TSAN_SUPPRESSIONS " atexit_sleep_ms=0 " +
                                          std::string(tsan_options != nullptr ? tsan_options : "");
#endif
    start({program_path()}, options);
}

BuiltProgram::~BuiltProgram() {
    kill_now();
    std::error_code error;
    fs::remove(output_file(), error);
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

CountSample sample_counts(BuiltProgram& program, RewriteCounter& counter, Observer& observer, Window window,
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
    const unsigned long flags =
        MS_REMOUNT | MS_NOSUID | MS_NODEV | (read_only ? static_cast<unsigned long>(MS_RDONLY) : 0ul);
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
    : server(std::make_unique<XServer>(1024, 768, server_arguments)) {}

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
    program = std::make_unique<BuiltProgram>(drive, server->display_name(), setup);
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
    std::string text = program->output();
    if (text.starts_with(no_interval_line)) text.erase(0, sizeof no_interval_line - 1);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace orvane::test
