// The built program run under an X server of the test's own, with everything the
// load, fault and stress tests watch it by: its window, the count on screen, its
// completed rewrites, the files on its drive and the server's screen saver. Test
// thread.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/file_watching.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

using Clock = std::chrono::steady_clock;

// Path of the built program.
std::string program_path();

// How the program's process is handed over, where a test asks for more than the
// usual (standard input /dev/null, standard output and error a file, no limits).
struct ProcessSetup {
    bool standard_descriptors_closed = false;  // 0, 1 and 2 closed, as `0<&- 1>&- 2>&-` leaves them
    int error_pipe = -1;                       // given as standard error: a pipe's write end
    long long file_size_limit = -1;            // RLIMIT_FSIZE in bytes, as `ulimit -f` sets it
    EnvChanges environment;                    // further variables
};

// The built program, started in dir with DISPLAY set and nothing else of the
// caller's environment but PATH, HOME and the sanitizers' options. Its standard
// output and error go to a file beside dir, read back by output(), unless setup
// says otherwise; the file goes with the object.
class BuiltProgram : public ChildProcess {
public:
    BuiltProgram(const std::filesystem::path& dir, const std::string& display, const ProcessSetup& setup = {});
    ~BuiltProgram();
    // The folder it was started in.
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

// What the program says at start when its settings give it no interval, as the
// runs at interval -1 of these tests do.
inline constexpr char no_interval_line[] =
    "orvane: Orvane.ini gives no interval: rewriting on every pass; write the seconds into Orvane.ini\n";

// The sanitizer reports and UBSan's runtime errors in a program's output; empty
// when there are none.
std::string sanitizer_reports(const std::string& output);

// Stops the program, takes the rewrite count, the count on screen and the state of
// the files, and lets it go on; retried while the screen is one behind (an access
// has just closed its file and the window does not show the new count yet).
struct CountSample {
    long rewrites = -1;
    long shown = -1;  // 0 while row 5 is still blank
    int files_present = 0;
    int files_whole = 0;  // of the present ones; at most one may be mid-rewrite
    std::string fault;    // a byte out of place in any file
    int attempts = 0;
};
CountSample sample_counts(BuiltProgram& program, RewriteCounter& counter, Observer& observer, Window window,
                          FileWatcher* watcher);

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
    std::unique_ptr<XServer> server;
    std::unique_ptr<Observer> observer;
    std::unique_ptr<RewriteCounter> counter;
    std::unique_ptr<BuiltProgram> program;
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
    // The lines of the program's output but the start's no_interval_line; a failure
    // is told once, not once an access.
    std::size_t output_lines() const;
};

}  // namespace orvane::test
