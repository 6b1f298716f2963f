// What the load, fault and stress tests share: running the built program under an
// X server of the test's own, reading its access count back from the window's
// pixels, counting its rewrites, watching its keep-awake files for a reader's view
// of them, and sampling its memory and descriptors. Test thread, except where a
// class says that it runs a thread of its own.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;  // Xlib's Display, kept out of this header: its macros clash with GoogleTest's
namespace x_fixture {
class XServer;  // tests/x_server.h
}

namespace prove {

using Window = unsigned long;  // an X window id

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr std::size_t whole_file_size = 65'538;  // 65,536 letters, CR, LF
inline constexpr const char* keep_awake_names[] = {"OrvaneF1.txt", "OrvaneF2.txt", "OrvaneF3.txt"};

// A fresh directory under the system's temporary directory, removed with all that
// is in it when the object goes (also when it was made read-only or mounted over).
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes text to dir/name, replacing what was there.
void write_file(const std::filesystem::path& dir, const std::string& name, const std::string& text);

// How the program's process is handed over, where a test asks for more than the
// usual (standard input /dev/null, standard output and error a file).
struct ProcessSetup {
    bool standard_descriptors_closed = false;  // 0, 1 and 2 closed, as `0<&- 1>&- 2>&-` leaves them
    int error_pipe = -1;                       // given as standard error: a pipe's write end
    long long file_size_limit = -1;            // RLIMIT_FSIZE in bytes, as `ulimit -f` sets it
    std::vector<std::string> environment;      // further "NAME=value" entries
};

// The program under test, started in dir with DISPLAY set and nothing else of the
// caller's environment but PATH, HOME and the sanitizers' options. Its standard
// output and error go to a file beside dir, read back by output(), unless setup
// says otherwise.
class Program {
public:
    Program(const std::filesystem::path& dir, const std::string& display, const ProcessSetup& setup = {});
    ~Program();  // kills it if it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    pid_t pid() const { return pid_; }
    // The folder it was started in.
    const std::filesystem::path& dir() const { return dir_; }
    bool running();
    // Waits up to limit for the end; the exit code, or 128 + signal, or nullopt on
    // a time-out (the program is left running).
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    void signal(int number) const;
    // Stops every thread of it (SIGSTOP, waited for) or lets it go on again.
    void stop();
    void resume();
    std::string output() const;

private:
    pid_t pid_ = -1;
    std::filesystem::path dir_;
    std::optional<int> status_;
    std::filesystem::path output_file_;
};

// Path of the built program.
std::string program_path();

// The sanitizer reports and UBSan's runtime errors in a program's output; empty
// when there are none.
std::string sanitizer_reports(const std::string& output);

// VmRSS in KiB and the number of open descriptors of a running process.
long resident_kib(pid_t pid);
int open_descriptors(pid_t pid);

// A second client of the server: finds the program's window and reads what it shows.
class Observer {
public:
    // install_error_handler: ignore the X errors of a window that goes away while it
    // is read (the handler is process-wide: leave it to the screen code in a process
    // that opens a screen itself).
    explicit Observer(const std::string& display, bool install_error_handler = true);
    ~Observer();
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;
    bool ok() const { return display_ != nullptr; }
    _XDisplay* display() const { return display_; }
    // The viewable top-level window whose _NET_WM_PID is pid, waited for up to limit.
    Window find_window(pid_t pid, std::chrono::milliseconds limit);
    // The 40 characters of a text row (1-based), decoded cell by cell against the
    // glyph table; '?' for a cell that matches no glyph of 32..126 in one colour on
    // black. Empty when the window can not be read.
    std::string read_row(Window window, int row);
    // The count shown in row 5 ("<digits> times."), or nullopt when the row holds
    // no count (blank before the first access, or unreadable).
    std::optional<long> read_count(Window window);
    // The server's screen-saver state as XScreenSaverQueryInfo reports it.
    int saver_state();
    // Makes the server blank after seconds of idle time.
    void set_saver_timeout(int seconds);
    // Asks the server to drop the client that owns window.
    void kill_client(Window window);
    // Gives window the keyboard focus, and presses and releases the key of a
    // keysym through XTEST.
    void focus(Window window);
    void tap_key(unsigned long keysym);

private:
    _XDisplay* display_ = nullptr;
};

// Counts the program's completed rewrites: inotify's close-after-write events for
// each keep-awake file. Runs a thread of its own; sync() takes every event that is
// queued by now.
class RewriteCounter {
public:
    explicit RewriteCounter(const std::filesystem::path& dir);
    ~RewriteCounter();
    RewriteCounter(const RewriteCounter&) = delete;
    RewriteCounter& operator=(const RewriteCounter&) = delete;
    long total();
    long sync();  // total after reading every queued event
    bool overflowed() const { return overflowed_; }
    // Waits until total() reaches count; false on a time-out.
    bool wait_for(long count, std::chrono::milliseconds limit);

private:
    void pump();
    int fd_ = -1;
    std::mutex mutex_;
    long total_ = 0;
    std::atomic<bool> overflowed_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// What a reader sees of one keep-awake file: missing; or size, and whether its
// bytes are what a rewrite leaves (letters 66..91, then CR LF at 65,536).
struct FileView {
    bool exists = false;
    std::size_t size = 0;
    std::string fault;  // empty when every byte read is in its place
};
FileView read_keep_awake_file(const std::filesystem::path& file);

// Reads the three keep-awake files over and over on a thread of its own, as another
// program on the drive would, and records every fault it sees:
//  - a file longer than 65,538 bytes, a byte outside 66..91 among the first 65,536,
//    or anything but CR LF at 65,536 and 65,537;
//  - a file shorter than 65,538 bytes that the program leaves so: still unchanged
//    after the program has completed another rewrite. A short read is allowed only
//    while a rewrite is under way; a program that is merely slow (a loaded machine)
//    completes nothing meanwhile and is not blamed. progress counts the rewrites;
//    without it (a full drive, where short files are the rule) only bytes count.
class FileWatcher {
public:
    FileWatcher(const std::filesystem::path& dir, RewriteCounter* progress);
    ~FileWatcher();  // stops the thread
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;
    // Around a stop of the program: a file left short while it is stopped is no fault.
    void program_stopped();
    void program_resumed();
    void finish();
    std::vector<std::string> faults();
    long reads() const { return reads_; }
    long short_reads() const { return short_reads_; }

private:
    void run();
    std::filesystem::path dir_;
    RewriteCounter* progress_;
    std::atomic<bool> done_{false};
    std::atomic<long> stop_epoch_{0};
    std::atomic<bool> stopped_{false};
    std::atomic<long> reads_{0};
    std::atomic<long> short_reads_{0};
    std::mutex mutex_;
    std::vector<std::string> faults_;
    std::thread thread_;
};

// Stops the program, takes the rewrite count, the count on screen and the state of
// the files, and lets it go on; retried while the screen is one behind (an access
// has just closed its file and the window does not show the new count yet).
struct CountSample {
    long rewrites = -1;
    long shown = -1;        // 0 while row 5 is still blank
    int files_present = 0;
    int files_whole = 0;    // of the present ones; at most one may be mid-rewrite
    std::string fault;      // a byte out of place in any file
    int attempts = 0;
};
CountSample sample_counts(Program& program, RewriteCounter& counter, Observer& observer, Window window,
                          FileWatcher* watcher);

// The server's screen-saver states (XScreenSaverQueryInfo).
inline constexpr int saver_off = 0;
inline constexpr int saver_on = 1;

// Mounts a tmpfs of size_kib at dir, or remounts it read-only or writable again
// (retried while a file is open for writing there). Empty on success, otherwise why not.
std::string mount_tmpfs(const std::filesystem::path& dir, int size_kib);
std::string remount(const std::filesystem::path& dir, bool read_only);

// One run of the program, under a server of its own, with everything to watch it.
struct ProgramRun {
    // Starts the server, with extra arguments for Xvfb (such as "-extension",
    // "MIT-SHM"); start() says when it did not.
    explicit ProgramRun(const std::vector<std::string>& server_arguments = {});
    ~ProgramRun();
    std::unique_ptr<x_fixture::XServer> server;
    std::unique_ptr<Observer> observer;
    std::unique_ptr<RewriteCounter> counter;
    std::unique_ptr<Program> program;
    Window window = 0;

    // Starts the program in drive (which holds its settings file) and waits for its
    // window and for rewrites completed rewrites. Empty when all went well, else why not.
    std::string start(const std::filesystem::path& drive, long rewrites, const ProcessSetup& setup = {});
    // The count on screen, waited for until it is readable (nullopt: never was).
    std::optional<long> shown_count(std::chrono::milliseconds limit = 5s);
    // True once the count on screen has risen by at least by.
    bool count_rises(long by, std::chrono::milliseconds limit = 10s);
    // True once the server's saver blanks the screen (a timeout of one second is set
    // by start()); false when it stays off for the whole limit.
    bool saver_blanks_within(std::chrono::milliseconds limit);
    // The lines of the program's output; a failure is told once, not once an access.
    std::size_t output_lines() const;
};

}  // namespace prove
