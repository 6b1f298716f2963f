// Child processes of a test: started with a chosen environment and working folder,
// talked to over pipes or logged to a file, waited for, stopped and killed; and
// commands run to their end with their output taken. Test thread only: a process
// is started so that it dies with the thread that started it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

using namespace std::chrono_literals;

// Variables to set in a child's environment; an empty optional removes one.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// A child process; killed and reaped when dropped.
class ChildProcess {
public:
    struct Options {
        std::filesystem::path cwd;  // the test's own working folder when empty
        std::string display;        // DISPLAY, unless empty; then ORVANE_WINDOW_SYSTEM=x11 too
        EnvChanges environment;     // on top of the test's environment
        // Start from nothing of the test's environment but PATH, HOME and the
        // sanitizers' options, instead of all of it.
        bool bare_environment = false;
        // Standard output and error into this file, standard input from /dev/null;
        // when empty, standard input and output are pipes to the test and standard
        // error is the test's.
        std::filesystem::path output_file;
        // A process group of its own, so that what it starts can be ended with it.
        bool own_process_group = false;
        // Handed over as a launcher or a terminal may do it, for tests of a program
        // that must cope: standard error a pipe's write end (with output_file),
        // standard input, output and error closed as `0<&- 1>&- 2>&-` leaves them,
        // and RLIMIT_FSIZE in bytes as `ulimit -f` sets it (-1: none).
        int error_pipe = -1;
        bool standard_descriptors_closed = false;
        long long file_size_limit = -1;
        // SIGPIPE and SIGXFSZ at their defaults, as a shell hands them over, instead of
        // ignored as this test process has them (for a program that must cope itself).
        bool default_signals = false;
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Starts argv[0] (a path, or a name searched in PATH).
    bool start(const std::vector<std::string>& argv, const Options& options);
    bool start(const std::vector<std::string>& argv, const std::string& display = {},
               const std::filesystem::path& cwd = {}, const EnvChanges& environment = {});
    // Runs body in a forked copy of the test process, which ends with body's result;
    // what it prints reaches read_line. For code that must run as another user, or
    // be killed without its clean-up.
    bool start_forked(const std::function<int()>& body);
    pid_t pid() const { return pid_; }

    // One line of standard output without its newline; "" at end or on timeout.
    std::string read_line(std::chrono::milliseconds timeout = 5s);
    // Writes line and a newline to its standard input.
    bool write_line(const std::string& line);
    // Sends line and returns the line it answers with.
    std::string ask(const std::string& line, std::chrono::milliseconds timeout = 5s);
    // What it wrote to its output file so far.
    std::string output() const;
    const std::filesystem::path& output_file() const { return output_file_; }

    // Waits for the end: the exit code, 128 + the signal for a killed process, or -1
    // when it is still running after timeout.
    int wait_for_exit(std::chrono::milliseconds timeout = 5s);
    bool running();
    void signal(int number) const;
    // Stops every thread of it (SIGSTOP, waited for) or lets it go on again.
    void stop();
    void resume();
    void kill_now();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    int status_ = -1;
    std::string buffered_;
    std::filesystem::path output_file_;
};

// A command run to its end.
struct Outcome {
    int exit_code = -1;  // -1 when it did not exit normally
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up in PATH) in a process group of its own with standard input
// from /dev/null, and waits, killing the group after the timeout.
Outcome run(const std::vector<std::string>& argv, const EnvChanges& environment = {},
            const std::filesystem::path& cwd = {}, std::chrono::milliseconds timeout = 60s);

// Whether the shell finds the command.
bool have_command(const std::string& name);

}  // namespace orvane::test
