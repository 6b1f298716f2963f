#include "tests/support/child_process.h"

#include "tests/support/wait.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane::test {

namespace {

std::vector<std::string> environment_for(const ChildProcess::Options& options) {
    std::map<std::string, std::string> variables;
    if (options.bare_environment) {
        for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) variables[name] = value;
        }
    } else {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    if (!options.display.empty()) {
        variables["DISPLAY"] = options.display;
        // A child given the test's X server shows its window there, also when the
        // tests run inside a Wayland session, which Orvane would take first.
        variables["ORVANE_WINDOW_SYSTEM"] = "x11";
    }
    for (const auto& [name, value] : options.environment) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Forks and runs argv with its standard streams on the given descriptors (-1:
// /dev/null for input, the test's own for output). Everything is prepared before
// the fork: the test process may have threads, so the child makes only
// async-signal-safe calls.
pid_t spawn(const std::vector<std::string>& argv, const ChildProcess::Options& options, int in, int out, int err) {
    std::vector<std::string> arg_strings = argv;
    std::vector<std::string> env_strings = environment_for(options);
    std::vector<char*> args = pointers(arg_strings);
    std::vector<char*> env = pointers(env_strings);
    const std::string cwd = options.cwd.string();
    const int null_in = in < 0 ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // A test that dies (a time limit, a crash) takes its programs and servers along.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (options.own_process_group) setpgid(0, 0);
        dup2(in >= 0 ? in : null_in, STDIN_FILENO);
        if (out >= 0) dup2(out, STDOUT_FILENO);
        if (options.error_pipe >= 0) err = options.error_pipe;
        if (err >= 0) dup2(err, STDERR_FILENO);
        if (options.standard_descriptors_closed) {
            close(STDIN_FILENO);
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
        }
        if (options.default_signals) {
            struct sigaction default_action {};
            default_action.sa_handler = SIG_DFL;
            sigemptyset(&default_action.sa_mask);
            for (const int number : {SIGPIPE, SIGXFSZ}) sigaction(number, &default_action, nullptr);
        }
        if (options.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        environ = env.data();
        execvp(args[0], args.data());
        _exit(127);
    }
    if (null_in >= 0) close(null_in);
    return pid;
}

int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int milliseconds_left(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads one line from fd (kept in buffered), waiting at most until end.
std::string read_line_from(int fd, std::string& buffered, std::chrono::steady_clock::time_point end) {
    for (;;) {
        const std::size_t newline = buffered.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered.substr(0, newline);
            buffered.erase(0, newline + 1);
            return line;
        }
        if (fd < 0) return {};
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, milliseconds_left(end));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char chunk[512];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return {};
        buffered.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace

ChildProcess::~ChildProcess() { kill_now(); }

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& display,
                         const std::filesystem::path& cwd, const EnvChanges& environment) {
    Options options;
    options.display = display;
    options.cwd = cwd;
    options.environment = environment;
    return start(argv, options);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const Options& options) {
    if (argv.empty() || pid_ > 0) return false;
    ::signal(SIGPIPE, SIG_IGN);  // a process that has ended must fail write_line, not the test
    status_ = -1;
    buffered_.clear();
    output_file_ = options.output_file;
    if (!output_file_.empty()) {
        const int log = open(output_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = spawn(argv, options, -1, log, log);
        if (log >= 0) close(log);
        return pid_ > 0;
    }
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    const pid_t pid = spawn(argv, options, in[0], out[1], -1);
    close(out[1]);
    close(in[0]);
    if (pid < 0) {
        close(out[0]);
        close(in[1]);
        return false;
    }
    pid_ = pid;
    out_ = out[0];
    in_ = in[1];
    return true;
}

bool ChildProcess::start_forked(const std::function<int()>& body) {
    if (pid_ > 0) return false;
    status_ = -1;
    buffered_.clear();
    output_file_.clear();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], STDOUT_FILENO);
        const int result = body();
        std::fflush(nullptr);
        _exit(result);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return false;
    }
    pid_ = pid;
    out_ = out[0];
    return true;
}

std::string ChildProcess::read_line(std::chrono::milliseconds timeout) {
    return read_line_from(out_, buffered_, std::chrono::steady_clock::now() + timeout);
}

bool ChildProcess::write_line(const std::string& line) {
    if (in_ < 0) return false;
    const std::string bytes = line + "\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(in_, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string ChildProcess::ask(const std::string& line, std::chrono::milliseconds timeout) {
    if (!write_line(line)) return {};
    return read_line(timeout);
}

std::string ChildProcess::output() const {
    std::ifstream in(output_file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return status_;
    int status = 0;
    const bool ended = wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
    if (!ended) return -1;
    pid_ = -1;
    status_ = decode_status(status);
    return status_;
}

bool ChildProcess::running() { return pid_ > 0 && wait_for_exit(0ms) == -1 && pid_ > 0; }

void ChildProcess::signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGSTOP);
    int status = 0;
    if (waitpid(pid_, &status, WUNTRACED) == pid_ && !WIFSTOPPED(status)) {
        status_ = decode_status(status);
        pid_ = -1;
    }
}

void ChildProcess::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void ChildProcess::kill_now() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        status_ = decode_status(status);
        pid_ = -1;
    }
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
    out_ = -1;
    in_ = -1;
}

Outcome run(const std::vector<std::string>& argv, const EnvChanges& environment, const std::filesystem::path& cwd,
            std::chrono::milliseconds timeout) {
    Outcome outcome;
    ChildProcess::Options options;
    options.environment = environment;
    options.cwd = cwd;
    options.own_process_group = true;
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return outcome;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return outcome;
    }
    const pid_t pid = spawn(argv, options, -1, out_pipe[1], err_pipe[1]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return outcome;
    }

    const auto end = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        const int left = milliseconds_left(end);
        if (left <= 0) {
            outcome.timed_out = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, left) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    outcome.exit_code = !outcome.timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

bool have_command(const std::string& name) {
    return run({"sh", "-c", "command -v \"$0\" >/dev/null", name}).exit_code == 0;
}

}  // namespace orvane::test
